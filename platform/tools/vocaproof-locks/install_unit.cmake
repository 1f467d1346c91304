# Writes the lock program's systemd user unit for the prefix being installed
# to, and installs it. Run at install time (install(CODE) sets
# VP_UNIT_TEMPLATE, VP_UNIT_BUILD_COPY and VP_LOCKS_BINDIR first).
#
# ExecStart names the program by its absolute path as one quoted word, so
# that a prefix with spaces stays one path: inside double quotes systemd reads
# C-style escapes (so "\" and '"' are escaped) and expands "%" specifiers
# (so "%" is doubled).
set(program "${CMAKE_INSTALL_PREFIX}/${VP_LOCKS_BINDIR}/vocaproof-locks")
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "%" "%%" program "${program}")
set(VP_LOCKS_PROGRAM "\"${program}\"")
configure_file("${VP_UNIT_TEMPLATE}" "${VP_UNIT_BUILD_COPY}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" TYPE FILE FILES "${VP_UNIT_BUILD_COPY}")
