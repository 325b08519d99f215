#pragma once
// The large title font of the welcome and completion pages.
#include <QFont>

// `base` made large and wide, in Tahoma where it is installed.
QFont CreateTitleFont(const QFont& base);
