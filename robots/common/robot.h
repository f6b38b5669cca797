/* One reference robot: which half of which alliance's command it obeys, what that means for its outputs,
 * and the dead-man that turns them off when the console falls silent. Plain C99, shared by the brick and
 * the host tests. */
#ifndef VELLACORDE_ROBOTS_ROBOT_H
#define VELLACORDE_ROBOTS_ROBOT_H

#include "framing.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { VC_ALLIANCE_ONE = 0, VC_ALLIANCE_TWO = 1 } vc_alliance;
typedef enum { VC_LOW_BOT = 0, VC_HIGH_BOT = 1 } vc_role;

typedef enum { VC_DRIVE_STOP, VC_DRIVE_FORWARD, VC_DRIVE_REVERSE, VC_DRIVE_LEFT, VC_DRIVE_RIGHT } vc_drive;
typedef enum { VC_EFFECTOR_OFF, VC_EFFECTOR_FORWARD, VC_EFFECTOR_REVERSE } vc_effector;

/* What an output does: float (no power), forward, reverse, or brake (held). */
typedef enum { VC_OUT_FLOAT, VC_OUT_FORWARD, VC_OUT_REVERSE, VC_OUT_BRAKE } vc_output;

typedef struct {
  vc_drive drive;
  vc_effector effector;
} vc_state;

typedef struct {
  vc_output a; /* left drive */
  vc_output b; /* effector */
  vc_output c; /* right drive */
} vc_outputs;

/* This robot's half of a command (0..254). A command above VC_HIGHEST_KNOWN_COMMAND was typed by hand and
 * means no drive that any robot has: both robots of the alliance stop. */
vc_state vc_decode(vc_role role, unsigned char command);

/* The default wiring: drive on A (left) and C (right), the effector on B. A stopped drive brakes, so that a
 * robot stops where it is instead of rolling on into the field; an effector that is off floats, so that
 * nothing is held against a mechanism's stop. */
vc_outputs vc_wire(vc_state state);

typedef struct {
  vc_alliance alliance;
  vc_role role;
  vc_state state;
  vc_time accepted_at; /* when the last message of the last pair taken completed */
  unsigned char live;  /* whether a pair has been taken within the dead-man's time */
  vc_time deadman;
} vc_robot;

void vc_robot_init(vc_robot* robot, vc_alliance alliance, vc_role role, vc_time deadman);

/* Applies a run that ended, or a pair taken at once; returns whether the state changed. */
int vc_robot_take(vc_robot* robot, vc_run run);

/* The dead-man, at `now`; returns whether it has just stopped the robot. */
int vc_robot_watch(vc_robot* robot, vc_time now);

#ifdef __cplusplus
}
#endif

#endif
