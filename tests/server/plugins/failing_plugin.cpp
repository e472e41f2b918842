// A plug-in whose load entry point reports a failure.

extern "C" __attribute__((visibility("default"))) int tesk_plugin_load() { return 7; }
