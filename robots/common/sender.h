/* Who sent the message that brickOS's receiver has just set: the console, or a LEGO remote's message button.
 * The message alone cannot tell; the receiver's state while the packet came in can: a remote's packet runs
 * through states of its own (its opcode D2 2D and its key bytes), a set-message packet through others. The
 * brick's program watches that state as it polls; the host tests give it their model's. Plain C99. */
#ifndef VELLACORDE_ROBOTS_SENDER_H
#define VELLACORDE_ROBOTS_SENDER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { VC_SENDER_NONE, VC_SENDER_CONSOLE, VC_SENDER_REMOTE } vc_sender_kind;

typedef struct {
  vc_sender_kind last; /* what the packet coming in last looked like */
} vc_sender;

/* What the receiver is in the middle of: a remote's packet, a set-message packet, or neither. */
typedef enum { VC_RECEIVING_OTHER, VC_RECEIVING_MESSAGE, VC_RECEIVING_REMOTE } vc_receiving;

void vc_sender_init(vc_sender* sender);
void vc_sender_watch(vc_sender* sender, vc_receiving receiving);
/* A message has just been set: whether a remote's packet set it. Forgets the packet either way. */
int vc_sender_remote(vc_sender* sender);

#ifdef __cplusplus
}
#endif

#endif
