#pragma once

#include "core/ModelContainer.h"

#include <QString>
#include <memory>

namespace corvane {

// The store's file in the application's data folder (XDG_DATA_HOME moves it).
QString defaultStorePath();

// Opens or creates the store at defaultStorePath(), in a folder only its owner can read
// (missing folders on the way are made private too).
// A store that cannot be opened is fatal: the message goes to standard error and the
// process exits with status 1, leaving the file as it was.
std::unique_ptr<ModelContainer> makeModelContainer();

} // namespace corvane
