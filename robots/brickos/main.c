/* The reference robot under brickOS: one robot of one alliance, chosen when it is built (VC_ALLIANCE,
 * VC_ROLE), obeying its half of that alliance's command. */
#include <conio.h>
#include <dmotor.h>
#include <lnp/lnp.h>
#include <remote.h>
#include <sys/lnp.h>
#include <time.h>
#include <tm.h>
#include <unistd.h>

#include "framing.h"
#include "robot.h"
#include "sender.h"

#ifndef VC_ALLIANCE
#error "build with -DVC_ALLIANCE=VC_ALLIANCE_ONE or VC_ALLIANCE_TWO"
#endif
#ifndef VC_ROLE
#error "build with -DVC_ROLE=VC_LOW_BOT or VC_HIGH_BOT"
#endif

static MotorDirection direction(vc_output out) {
  switch (out) {
    case VC_OUT_FORWARD:
      return fwd;
    case VC_OUT_REVERSE:
      return rev;
    case VC_OUT_BRAKE:
      return brake;
    default:
      return off;
  }
}

static void drive(vc_state state) {
  const vc_outputs out = vc_wire(state);
  motor_a_dir(direction(out.a));
  motor_b_dir(direction(out.b));
  motor_c_dir(direction(out.c));
}

/* Five places on the display: which alliance, and which robot, for the pit crew. */
static void show_name(void) {
  static char name[] = "1 LO";
  name[0] = VC_ALLIANCE == VC_ALLIANCE_ONE ? '1' : '2';
  name[2] = VC_ROLE == VC_LOW_BOT ? 'L' : 'H';
  name[3] = VC_ROLE == VC_LOW_BOT ? 'O' : 'I';
  cputs(name);
}

/* Which version of the program this is, for a second at RUN: "P 2". */
static void show_version(void) {
  static char version[] = "P  ";
  version[2] = (char)('0' + VC_PROGRAM_VERSION % 10);
  cputs(version);
}

/* The kernel declares these plainly; read through these, a loop that never calls out still sees each
 * change. */
static volatile unsigned char* const heard = &lnp_rcx_message;
static volatile lnp_integrity_state_t* const receiving = &lnp_integrity_state;

/* Set by the remote's Stop key, read by the loop. */
static volatile unsigned char remote_stop;

/* A LEGO remote's keys, every one of them the program's: its Stop key would otherwise end the program, and
 * its program keys start another. Stop stops the robot as an all-stop does; the next pair drives it again. */
static int remote_key(unsigned int event, unsigned int key) {
  if (event == LREVT_KEYON && key == LRKEY_STOP) remote_stop = 1;
  return 1;
}

static vc_receiving watch(void) {
  const lnp_integrity_state_t state = *receiving;
  if (state >= LNPwaitRMH4 && state <= LNPwaitRCI) return VC_RECEIVING_REMOTE;
  if (state >= LNPwaitMH3 && state <= LNPwaitMCC) return VC_RECEIVING_MESSAGE;
  return VC_RECEIVING_OTHER;
}

int main(int argc, char** argv) {
  static const vc_state stopped = {VC_DRIVE_STOP, VC_EFFECTOR_OFF};
  vc_framing framing;
  vc_robot robot;
  vc_clock clock;
  vc_sender sender;
  const vc_time started = get_system_up_time();
  unsigned char named = 0;
  (void)argc;
  (void)argv;
  clock.gap = VC_BRICKOS_GAP_MS;
  clock.adjacent = VC_BRICKOS_ADJACENT_MS;
  clock.at_once = 1;
  vc_framing_init(&framing, clock);
  vc_robot_init(&robot, VC_ALLIANCE, VC_ROLE, VC_DEADMAN_MS);
  vc_sender_init(&sender);
  lr_set_handler(remote_key);
  show_version();
  motor_a_speed(MAX_SPEED);
  motor_b_speed(MAX_SPEED);
  motor_c_speed(MAX_SPEED);
  drive(robot.state);
  /* lnp_rcx_message is read and cleared here rather than through get_msg(), which clears it before it
   * waits and so drops a message that came while the program was busy. Clearing it is also what makes a
   * second identical message visible. The loop never sleeps: the scheduler's 20 ms slices would blur the
   * arrival times that tell a pair from its neighbours, and hide the receiver's states that tell a remote's
   * packet from the console's. A remote's message buttons send messages 1 to 3, which the console's
   * commands use too: those are not heard at all. */
  while (!shutdown_requested()) {
    unsigned char message;
    const vc_time now = get_system_up_time();
    vc_run run;
    vc_sender_watch(&sender, watch());
    message = *heard;
    if (message != 0) {
      *heard = 0;
      run = vc_sender_remote(&sender) ? vc_framing_quiet(&framing, now)
                                      : vc_framing_hear(&framing, now, message);
    } else {
      run = vc_framing_quiet(&framing, now);
    }
    if (remote_stop) {
      remote_stop = 0;
      run.verdict = VC_RUN_STOP;
    }
    if (vc_robot_take(&robot, run) | vc_robot_watch(&robot, now)) drive(robot.state);
    if (!named && (vc_time)(now - started) >= 1000) {
      named = 1;
      show_name();
    }
  }
  drive(stopped);
  return 0;
}
