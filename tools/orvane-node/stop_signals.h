// SIGTERM (Slurm's warning before a time limit, or scancel) and SIGINT only
// record that a stop was asked for; the fold loop looks at it between
// unions and ends the run cleanly, saving everything folded.
#pragma once

namespace orvane::farm {

void InstallStopSignals();
// The signal that asked for the stop, or 0.
int StopSignal();

}  // namespace orvane::farm
