/*
** Print commands: "WINDOWS_PRINT_MANAGER" [printer | "DEFAULT"] prints a file
** raw to a printer; any other command text is a host command (its "%s"
** takes the file name, which the caller quotes).
*/
#pragma once

#include "platform/vyrexport.h"

enum { PRINT_COMMAND_SIZE = 255 };

VYR_BEGIN_C

/* 1 with the command to use in *out (the caller's text, or for the print
** manager a prepared form in a process-wide buffer); 0 when no printer can
** be found. The character after the first '%' of a host command is
** lower-cased when it is 'S'. */
VYR_EXPORT int print_command_format(char *command, const char **out);
/* 1 when a host command was passed on, or the file was printed and the
** printer closed normally; 0 on a malformed command or failure. */
VYR_EXPORT int print_command_run(const char *command);

VYR_END_C
