// What the scene shows this frame, listed for the motion gauge: each value
// the scene is given, with how far a change of one moves the picture.

import type { Object3D } from 'three';
import type { ActivityFlags } from './math/behaviour';
import type { Paw } from './math/paw';
import type { PetPose } from './math/pose';
import { ss } from './math/scalar';
import type { MouseState } from './mouse';
import type { MotionGauge } from './pacing';
import type { Desk } from './scene/desk';

export interface MeasuredScene {
  pose: PetPose;
  mouse: Readonly<MouseState>;
  /** The camera's angle round the cat. */
  spin: number;
  flags: ActivityFlags;
  paws: readonly [Paw<unknown>, Paw<unknown>];
  desk: Desk;
  /** The tongue as the last frame left it: it is posed after the draw. */
  tongue: Object3D;
}

export function measureScene(g: MotionGauge, s: MeasuredScene): void {
  const { pose, desk, tongue } = s;
  const m = pose.memory;
  g.begin();
  g.add(pose.headY, 1);
  g.add(pose.headZ, 1);
  g.add(pose.headNod, 0.8);
  g.add(pose.headTurn, 0.8);
  g.add(pose.headTilt, 0.8);
  g.add(pose.shear, 2.6);
  g.add(pose.lean, 2.6);
  // The shoulders rise with the breath and the bounce.
  g.add(pose.breath, 0.02);
  g.add(pose.bounce, 0.06);
  g.add(pose.bodyScale.x, 1.2);
  g.add(pose.bodyScale.y, 1.2);
  g.add(pose.bodyScale.z, 1.2);
  g.add(m.tailDown, 1.2);
  g.add(pose.tailSway, 1.9);
  g.add(pose.tailSwish, 1.2);
  g.add(pose.earTwitch, 0.35);
  // The eye's shape follows the lid through a smoothstep that is flat at
  // both ends (see eyeLayout): the end of a blink barely moves a pixel.
  g.add(ss(0, 0.8, m.lid), 0.13);
  g.flag(m.lid > 0.7);
  g.add(m.gazeX, 0.06);
  g.add(m.gazeY, 0.06);
  g.add(pose.pupil, 0.06);
  g.add(pose.yawn, 0.2);
  for (const paw of s.paws) {
    g.add(paw.pos.x, 1);
    g.add(paw.pos.y, 1);
    g.add(paw.pos.z, 1);
  }
  g.add(desk.keyboard.position.y, 1);
  g.add(desk.mouse.position.x, 1);
  g.add(desk.mouse.position.z, 1);
  g.flag(s.mouse.buttonDown && s.flags.mousePaw);
  g.add(desk.lit, 0.3);
  g.flag(tongue.visible);
  g.add(tongue.visible ? tongue.scale.y : 0, 0.5);
  g.add(tongue.visible ? tongue.position.y : 0, 0.5);
  g.add(s.spin, 10);
}
