#pragma once

#include "server/message_handler.h"
#include "server/watch/watch_hub.h"

namespace tesk::server {

// handle, with every request it answers entered in hub's activity log (when
// it begins and when it ends, with its outcome) and every image the agent
// captured kept as that viewer's last capture. Replies pass unchanged.
MessageHandler WatchMessages(WatchHub& hub, MessageHandler handle);

}  // namespace tesk::server
