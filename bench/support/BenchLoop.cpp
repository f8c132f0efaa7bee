/*
 * Runs benchmark work on the application loop, between Start and Finish.
 */
#include "support/BenchLoop.h"

#include "support/OnLoop.h"

ClsBenchApplication::~ClsBenchApplication()
{
    loop_.Stop();
}

void ClsBenchApplication::Start()
{
    loop_.Start();
    loop_.Send(this, MessageInit, 0);
}

void ClsBenchApplication::Finish()
{
    // Sent before Stop, while the loop still runs to handle it.
    loop_.Send(this, MessageFree, 0);
    loop_.Stop();
}

bool OnLoop(const std::function<void()>& work)
{
    return RunOnLoop(ClsApplication::GetInstance()->GetLoop(), work);
}
