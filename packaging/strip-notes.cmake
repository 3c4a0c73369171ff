# SPDX-FileCopyrightText: 2026 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Run by cpack on the staged tree before it is packed: takes the .comment and .note sections
# out of the programs, which cpack's own strip keeps, as Debian's dh_strip does.
find_program(STRIP_EXECUTABLE NAMES strip REQUIRED)
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/lorvex/*")
foreach(program IN LISTS programs)
    if(IS_SYMLINK "${program}" OR IS_DIRECTORY "${program}")
        continue()
    endif()
    file(READ "${program}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${STRIP_EXECUTABLE} --remove-section=.comment
                        --remove-section=.note --strip-unneeded "${program}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
