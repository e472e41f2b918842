/*
 * Names the process behind a busy local TCP port by reading procfs. The IPv4 table, then the IPv6
 * table, gives the listening socket's inode, and each process's fd links are searched for the
 * matching 'socket:[inode]'. Only processes whose fd directory is readable can be matched. A
 * socket found in a table whose owner turns up in no readable process gives the generic answer.
 */
#include "server/port_listener.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tesk::server {
namespace {

namespace fs = std::filesystem;

constexpr char kListening[] = "0A";

// The inode of the socket listening on port, from a /proc/net/tcp table; "" when none.
std::string ListeningSocketIn(const char* table, int port) {
  std::ifstream lines(table);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // Lines too short to hold an inode field are skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    const size_t colon = local.rfind(':');
    if (state != kListening || colon == std::string::npos) continue;
    // The local address ends in ':' followed by the port in hexadecimal, so '0100007F:1F90' is
    // port 8080.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) return inode;
  }
  return "";
}

std::string ProcessName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "a process" : name;
}

}  // namespace

std::string ListenerOnPort(int port) {
  std::string inode = ListeningSocketIn("/proc/net/tcp", port);
  if (inode.empty()) inode = ListeningSocketIn("/proc/net/tcp6", port);
  if (inode.empty()) return "";
  const std::string socket = "socket:[" + inode + "]";
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    // Only numeric entries of /proc are processes. Errors opening an fd directory or reading a
    // link are caught in their own error_code, so the search goes on.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_error;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fd_error)) {
      std::error_code link_error;
      if (fs::read_symlink(fd.path(), link_error).string() == socket) {
        return ProcessName(pid) + " (pid " + pid + ")";
      }
    }
  }
  return "another user's process";
}

}  // namespace tesk::server
