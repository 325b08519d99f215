#pragma once
// The frame's button states, as flags: Back enabled, Next enabled, Finish in place of Next
// (enabled), or Finish in place of Next but disabled. Cancel is always there.
enum EWizardButtons : int {
    kWizBack = 1,
    kWizNext = 2,
    kWizFinish = 4,
    kWizDisabledFinish = 8,
};
