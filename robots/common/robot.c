/*
 * Turns received runs into motor outputs: vc_robot_take decodes a pair into a state,
 * vc_robot_watch replaces that state with a stop once pairs cease, and vc_wire maps a state to
 * outputs. The robot struct carries everything between calls, so vc_robot_init must run first.
 * Take and watch return nonzero only when the state really changed.
 */
#include "robot.h"

static const vc_state stopped = {VC_DRIVE_STOP, VC_EFFECTOR_OFF};

vc_state vc_decode(vc_role role, unsigned char command) {
  vc_state state;
  if (command > VC_HIGHEST_KNOWN_COMMAND) return stopped;
  if (role == VC_LOW_BOT) {
    /* The command is a mixed-radix number with the low bot's effector as its lowest digit. For 52
       the low bot gets 52 % 3 = 1 and 17 % 5 = 2, the high bot 3 % 3 = 0 and 52 / 45 = 1. */
    state.effector = (vc_effector)(command % 3);
    state.drive = (vc_drive)((command / 3) % 5);
  } else {
    state.effector = (vc_effector)((command / 15) % 3);
    state.drive = (vc_drive)(command / 45);
  }
  return state;
}

vc_outputs vc_wire(vc_state state) {
  vc_outputs out;
  switch (state.drive) {
    case VC_DRIVE_FORWARD:
      out.a = VC_OUT_FORWARD;
      out.c = VC_OUT_FORWARD;
      break;
    case VC_DRIVE_REVERSE:
      out.a = VC_OUT_REVERSE;
      out.c = VC_OUT_REVERSE;
      break;
    case VC_DRIVE_LEFT:
      out.a = VC_OUT_REVERSE;
      out.c = VC_OUT_FORWARD;
      break;
    case VC_DRIVE_RIGHT:
      out.a = VC_OUT_FORWARD;
      out.c = VC_OUT_REVERSE;
      break;
    default:
      out.a = VC_OUT_BRAKE;
      out.c = VC_OUT_BRAKE;
      break;
  }
  switch (state.effector) {
    case VC_EFFECTOR_FORWARD:
      out.b = VC_OUT_FORWARD;
      break;
    case VC_EFFECTOR_REVERSE:
      out.b = VC_OUT_REVERSE;
      break;
    default:
      out.b = VC_OUT_FLOAT;
      break;
  }
  return out;
}

void vc_robot_init(vc_robot* robot, vc_alliance alliance, vc_role role, vc_time deadman) {
  robot->alliance = alliance;
  robot->role = role;
  robot->state = stopped;
  robot->accepted_at = 0;
  robot->live = 0;
  robot->deadman = deadman;
}

static int set_state(vc_robot* robot, vc_state state) {
  const int changed = state.drive != robot->state.drive || state.effector != robot->state.effector;
  robot->state = state;
  return changed;
}

int vc_robot_take(vc_robot* robot, vc_run run) {
  unsigned char message;
  if (run.verdict == VC_RUN_STOP) {
    robot->live = 0;
    return set_state(robot, stopped);
  }
  if (run.verdict != VC_RUN_PAIR) return 0;
  message = robot->alliance == VC_ALLIANCE_ONE ? run.one : run.two;
  /* From the pair's own last packet, not from the quiet that may close its run later: a console that dies
   * just after writing a pair leaves its robots a known time from the end of what it wrote. */
  robot->accepted_at = run.at;
  robot->live = 1;
  /* Messages are commands plus one, so message 1 is command 0, a stop for either role. */
  return set_state(robot, vc_decode(robot->role, (unsigned char)(message - 1)));
}

int vc_robot_watch(vc_robot* robot, vc_time now) {
  if (!robot->live || (vc_time)(now - robot->accepted_at) < robot->deadman) return 0;
  /* Clearing live makes later calls return early until another pair is taken. */
  robot->live = 0;
  return set_state(robot, stopped);
}
