#pragma once

// State value that a failed projection leaves in u. The point tests of the kinds with a
// constraint refuse it whatever the domain, so the integrator never accepts such a state.
inline constexpr double FailedProjectionU = 1511724757.0;
