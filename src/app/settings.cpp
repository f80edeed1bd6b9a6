/*
 * Holds the one Settings record, which a reset overwrites with a value-initialized one.
 */
#include "app/settings.h"

Settings settings;

void ResetSettings() { settings = Settings{}; }
