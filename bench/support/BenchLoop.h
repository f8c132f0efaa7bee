#pragma once

#include "core/Application.h"

#include <functional>

// The application object of a benchmark that runs the program's own code where the program runs
// it: on the application loop (with the 500 ms timer that polls the sockets once Start has sent
// Init). The loop is stopped before the object goes.
class ClsBenchApplication : public ClsApplication
{
public:
    ~ClsBenchApplication() override;
    // Starts the loop and initialises the application on it, as the program's start does.
    void Start();
    // Frees the framework's singletons on the loop, then stops it.
    void Finish();
};

// Runs work on the application loop (under its mutex, as every handler runs) and waits for it.
bool OnLoop(const std::function<void()>& work);
