#pragma once

#include <functional>

#include "data/dataset.h"

// What the grid and the navigator do alike to the data set behind them.

// Runs an action under the application's guard; false when it failed (and was shown).
bool Attempt(const std::function<void()>& action);

bool Editing(const TDataSet* ds);

// Deleting asks first, from the navigator and from the grid's keyboard alike.
void DeleteAfterAsking(TDataSet* ds);
