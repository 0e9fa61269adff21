#pragma once

#include <QIcon>

// Icon 128, the program's icon, in every size the resources hold.
QIcon ProgramIcon();
