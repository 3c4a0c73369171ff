# SPDX-FileCopyrightText: 2026 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs one fuzz target for SECONDS over a fresh copy of its seed corpus in CORPUS. libFuzzer's
# output goes to CORPUS.log, and a crash input beside the copy. Fails when libFuzzer reports a
# crash, a leak, a timeout or a limit hit, showing the end of that output.
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${CORPUS})
get_filename_component(work ${CORPUS} DIRECTORY)
set(log ${CORPUS}.log)
execute_process(
    COMMAND ${PROGRAM} -max_total_time=${SECONDS} -rss_limit_mb=${RSS_MB} -timeout=10
        -print_final_stats=1 -artifact_prefix=${work}/ ${CORPUS}
    OUTPUT_FILE ${log} ERROR_FILE ${log}
    RESULT_VARIABLE result)
file(STRINGS ${log} output)
if(NOT result EQUAL 0)
    list(LENGTH output length)
    math(EXPR from "${length} - 60")
    if(from LESS 0)
        set(from 0)
    endif()
    list(SUBLIST output ${from} -1 tail)
    list(JOIN tail "\n" tail)
    message(FATAL_ERROR "${tail}\n${PROGRAM} failed (${result}); its crash input is in ${work}")
endif()
list(FILTER output INCLUDE REGEX "^stat::number_of_executed_units|bytes fuzzed")
list(JOIN output "\n" output)
message(STATUS "${output}")
