# Writes the seeds that are too regular to keep as files: deep nesting and long
# runs without break opportunities, each a known worst case of some construct.
function(quorlin_generated_seed target name piece count prefix suffix)
  string(REPEAT "${piece}" ${count} body)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/${name} "${prefix}${body}${suffix}")
endfunction()

# The math target's first byte picks display mode. Unbraced chains of about
# 9,000 levels once overflowed the stack; every argument now counts towards the
# depth limit, and these keep it so.
string(ASCII 1 display)

quorlin_generated_seed(document_fuzzer quotes-1000 ">" 1000 "" " deep\n")
quorlin_generated_seed(document_fuzzer quote-lines-300 "> " 300 "" "x\n")
quorlin_generated_seed(document_fuzzer word-60k "x" 60000 "" "\n")
quorlin_generated_seed(document_fuzzer code-line-60k "{\"a\":1," 8000 "```json\n" "}\n```\n")
quorlin_generated_seed(document_fuzzer heading-spaces-60k " " 60000 "# a" "b\n")
quorlin_generated_seed(document_fuzzer lists-200 "  " 200 "- a\n" "- b\n")
quorlin_generated_seed(document_fuzzer emphasis-5000 "*a " 5000 "" "\n")
quorlin_generated_seed(document_fuzzer brackets-5000 "[" 5000 "" "x\n")
quorlin_generated_seed(document_fuzzer math-bm-9300 "\\bm" 9300 "$" "x$\n")
quorlin_generated_seed(document_fuzzer math-frac-9000 "\\frac1" 9000 "$$" "2$$\n")
quorlin_generated_seed(document_fuzzer code-word-60k "x" 60000 "```\n" "\n```\n")
quorlin_generated_seed(document_fuzzer base64-60k "QUJD+/9z" 7500 "" "==\n")
quorlin_generated_seed(math_fuzzer bm-9300 "\\bm" 9300 "${display}" "x")
quorlin_generated_seed(math_fuzzer hat-9000 "\\hat" 9000 "${display}" "x")
quorlin_generated_seed(math_fuzzer sqrt-9000 "\\sqrt" 9000 "${display}" "x")
quorlin_generated_seed(math_fuzzer frac-9000 "\\frac1" 9000 "${display}" "2")
quorlin_generated_seed(math_fuzzer mixed-3000 "\\hat\\sqrt\\bm" 3000 "${display}" "x")
quorlin_generated_seed(math_fuzzer letters-60k "x" 60000 "${display}" "")
quorlin_generated_seed(math_fuzzer braces-5000 "{" 5000 "${display}" "x")
quorlin_generated_seed(state_fuzzer nested-arrays-5000 "[" 5000 "" "")
quorlin_generated_seed(state_fuzzer long-string-60k "a" 60000 "{\"homeUrl\":\"" "\"}")
# Removing thousands of dot segments from a path was once quadratic.
quorlin_generated_seed(address_fuzzer dots-60k "../" 60000 "" "\nhttps://example.org/a/b/c.md")
quorlin_generated_seed(address_fuzzer slashes-20k "/" 20000 "" "\nfile:///tmp/a.md")
quorlin_generated_seed(media_type_fuzzer parameters-5000 "; a=b" 5000 "text/markdown" "\n# x")
