#include "sender.h"

void vc_sender_init(vc_sender* sender) {
  sender->last = VC_SENDER_NONE;
}

void vc_sender_watch(vc_sender* sender, vc_receiving receiving) {
  /* The last packet seen coming in is the one that set a message: a remote's packet cut short by another
   * transmitter's is followed by the states of whatever came next. */
  if (receiving == VC_RECEIVING_REMOTE) {
    sender->last = VC_SENDER_REMOTE;
  } else if (receiving == VC_RECEIVING_MESSAGE) {
    sender->last = VC_SENDER_CONSOLE;
  }
}

int vc_sender_remote(vc_sender* sender) {
  const int remote = sender->last == VC_SENDER_REMOTE;
  sender->last = VC_SENDER_NONE;
  return remote;
}
