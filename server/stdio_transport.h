#pragma once

#include "server/message_handler.h"

namespace tesk::server {

enum class StdioEnd {
  EndOfInput,    // the client closed its end of the input
  Stopped,       // stop_fd became readable
  OutputClosed,  // a reply could not be written: nobody reads any more
  InputError,    // reading the input failed
};

// Serves MCP over line-framed streams: each line read from input_fd is one
// message, served in the era it asks for (see protocol_era.h) through handle;
// each non-empty reply is written to output_fd as one line. Lines
// that hold only whitespace are skipped, a trailing CR is dropped, and a last
// line without its newline is still answered. Messages are handled one at a
// time in arrival order, on the calling thread, while a thread of its own
// reads ahead: notifications/cancelled naming the request being handled stops
// the work it started (that request then gets no reply), and the work's
// progress, when the request asked for it with _meta.progressToken, goes out
// as notifications/progress lines before the reply. When stop_fd (-1: none)
// turns readable, the work in hand is cancelled and it returns after that
// message, without answering more.
StdioEnd ServeStdio(int input_fd, int output_fd, int stop_fd, const MessageHandler& handle);

}  // namespace tesk::server
