/*
 * Derives the launcher's path from this program's path by swapping the service program's file
 * name.
 */
#include "launcher_path.hpp"

#include "pal/atl_service.h"

std::wstring launcher_path() {
    const std::wstring program = pal::atl::module_file_name();
    const std::wstring service_program = L"/" QUELLMAR_SERVICE_PROGRAM_NAME;
    if (program.size() <= service_program.size() ||
        program.compare(program.size() - service_program.size(), service_program.size(), service_program) != 0)
        return program;
    // The +1 keeps the slash: a program /d/S with suffix /S gives /d/ plus the launcher name.
    return program.substr(0, program.size() - service_program.size() + 1) + L"" QUELLMAR_LAUNCHER_NAME;
}
