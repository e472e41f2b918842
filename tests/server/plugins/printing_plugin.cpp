// A plug-in that writes to stdout while it loads and unloads, as careless
// plug-in code does, through both the C stream and the file descriptor.
// Over stdio that output must never reach the client.

#include <unistd.h>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int tesk_plugin_load() {
  std::printf("stray print from a plug-in\n");
  std::fflush(stdout);
  static const char kRaw[] = "stray write from a plug-in\n";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kRaw, sizeof kRaw - 1);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void tesk_plugin_unload() {
  std::printf("stray print while unloading\n");
  std::fflush(stdout);
}
