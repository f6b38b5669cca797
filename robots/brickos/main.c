/* The reference robot under brickOS: one robot of one alliance, chosen when it is built (VC_ALLIANCE,
 * VC_ROLE), obeying its half of that alliance's command. */
#include <conio.h>
#include <dmotor.h>
#include <lnp/lnp.h>
#include <time.h>
#include <tm.h>
#include <unistd.h>

#include "framing.h"
#include "robot.h"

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

/* The kernel declares it plainly; read through this, a loop that never calls out still sees each change. */
static volatile unsigned char* const heard = &lnp_rcx_message;

int main(int argc, char** argv) {
  static const vc_state stopped = {VC_DRIVE_STOP, VC_EFFECTOR_OFF};
  vc_framing framing;
  vc_robot robot;
  vc_clock clock;
  (void)argc;
  (void)argv;
  clock.gap = VC_BRICKOS_GAP_MS;
  clock.adjacent = VC_BRICKOS_ADJACENT_MS;
  clock.at_once = 1;
  vc_framing_init(&framing, clock);
  vc_robot_init(&robot, VC_ALLIANCE, VC_ROLE, VC_DEADMAN_MS);
  show_name();
  motor_a_speed(MAX_SPEED);
  motor_b_speed(MAX_SPEED);
  motor_c_speed(MAX_SPEED);
  drive(robot.state);
  /* lnp_rcx_message is read and cleared here rather than through get_msg(), which clears it before it
   * waits and so drops a message that came while the program was busy. Clearing it is also what makes a
   * second identical message visible. The loop never sleeps: the scheduler's 20 ms slices would blur the
   * arrival times that tell a pair from its neighbours. */
  while (!shutdown_requested()) {
    const unsigned char message = *heard;
    const vc_time now = get_system_up_time();
    vc_run run;
    if (message != 0) {
      *heard = 0;
      run = vc_framing_hear(&framing, now, message);
    } else {
      run = vc_framing_quiet(&framing, now);
    }
    if (vc_robot_take(&robot, run) | vc_robot_watch(&robot, now)) drive(robot.state);
  }
  drive(stopped);
  return 0;
}
