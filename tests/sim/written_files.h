#pragma once
// Files the program writes, written out here rather than made by the program's own
// writers, so that a changed layout or value is a failing test.
#include <string>

namespace vox::sim {

// voxline.def as a first run writes it: the built-in value of every setting, between two
// marker lines.
inline const std::string BUILTIN_DEFAULTS_FILE =
    "\"INITIALIII\"\r\n"
    "\"Baud rate\",\"300\"\r\n"
    "\"Parity\",\"E\"\r\n"
    "\"Data bits\",\"7\"\r\n"
    "\"Stop bits\",\"1\"\r\n"
    "\"Echo\",\"N\"\r\n"
    "\"Messages\",\"N\"\r\n"
    "\"Strip #1\",\"0\"\r\n"
    "\"Replace #1\",\"0\"\r\n"
    "\"Strip #2\",\"0\"\r\n"
    "\"Replace #2\",\"0\"\r\n"
    "\"Strip #3\",\"0\"\r\n"
    "\"Replace #3\",\"0\"\r\n"
    "\"Pacing p=\",\"\"\r\n"
    "\"Logged drive\",\"B:\"\r\n"
    "\"Margin width\",\"70\"\r\n"
    "\"Screendump file\",\"B:SCRNDUMP.VXL\"\r\n"
    "\"Redial delay\",\"20\"\r\n"
    "\"Connect prompt\",\"CONNECT\"\r\n"
    "\"Line 25 help\",\"Y\"\r\n"
    "\"Foreground\",\"7\"\r\n"
    "\"Background\",\"0\"\r\n"
    "\"High inten.\",\"15\"\r\n"
    "\"Print port\",\"LPT1:\"\r\n"
    "\"Print init.\",\"\"\r\n"
    "\"Print width\",\"80\"\r\n"
    "\"Comm. port\",\"COM1:\"\r\n"
    "\"Comm. init.\",\",CS,DS\"\r\n"
    "\"Modem init.\",\"\"\r\n"
    "\"C/R subst.\",\"}\"\r\n"
    "\"INITIALIII\"\r\n";

}  // namespace vox::sim
