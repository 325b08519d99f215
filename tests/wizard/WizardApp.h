#pragma once
#include <QApplication>

#include "wizard/RecoveryApp.h"

// The application object main() made for the tests.
inline CRecoveryApp& App() { return *static_cast<CRecoveryApp*>(QApplication::instance()); }
