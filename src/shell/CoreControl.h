#pragma once

#include "core/Application.h"

// The program's application object. Its start-up and shut-down steps grow here as the
// program's subsystems arrive.
class ClsCoreControl : public ClsApplication
{
public:
    ~ClsCoreControl() override;

    bool CanClose() override;
    bool Init() override;
    bool Free() override;
};
