# Sourced by scripts/demo: bad input never crashes the parsers. The parsers of other programs' text fuzzed
# natively over their seeds and for 3 s more, then bad text from a neighbour ending with its clear code.
echo "== bad input: the parsers fuzzed with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/fuzz --ci)"
if "$top/scripts/fuzz" --ci 2>&1 | sed 's/^/  /'; then
  echo "  no findings"
else
  echo "  a finding: see build/fuzz/findings"
  failures=$((failures + 1))
fi
echo "== bad input from a neighbour: an update without its state, a state outside the words"
step 160 "OrvikSvc.exe /svc /update /av_as /signatures:up_to_date"
step 160 "OrvikSvc.exe /svc /update /firewall /state:sideways"
