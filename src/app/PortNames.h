#pragma once

// Whether ports are named, not files (COMn on Windows): then they, the control channel's name and
// the tapped device's are taken as given, and there is no pseudo-terminal for a virtual port.
bool PortsAreNames();
