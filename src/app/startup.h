#pragma once

// Creates the five windows through the application object, in the program's start-up order; the
// first becomes the main window.
void CreateForms();
