/*
 * Hands the process's arguments to RunTarvok and returns its exit status.
 */
#include "app/StartUp.h"

int main(int argc, char **argv)
{
    return RunTarvok(argc, argv);
}
