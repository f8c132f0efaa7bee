/*
 * Runs the program without a started step; its status is returned.
 */
#include "shell/ProgramMain.h"

int main()
{
    return RunProgram();
}
