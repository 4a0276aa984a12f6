# Writes the test public key (base64 of the whole minisign file) into a header for the test build.
file(READ ${PUB} text)
string(REGEX REPLACE "\r?\n$" "\n" text "${text}")
execute_process(COMMAND base64 -w0 ${PUB} OUTPUT_VARIABLE b64 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUT} "#pragma once\nnamespace orvane::testbuild {\ninline constexpr const char* kTestUpdateKey = \"${b64}\";\n}\n")
