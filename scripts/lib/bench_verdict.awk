# A figure printed with its target in parentheses but without a verdict gets one: "= RATIO ... (target <= T)"
# or "(target LOW .. HIGH)".
{
  line = $0
  if (line !~ /met$/ && match(line, /= +[0-9.]+ .*\(target (<= [0-9.]+|[0-9.]+ \.\. [0-9.]+)\)$/)) {
    split(substr(line, RSTART), words, " +")
    ratio = words[2] + 0
    target = substr(line, index(line, "(target ") + 8)
    sub(/\)$/, "", target)
    n = split(target, t, " ")
    ok = (t[1] == "<=") ? ratio <= t[2] + 0 : (ratio >= t[1] + 0 && ratio <= t[3] + 0)
    line = line "  " (ok ? "met" : "not met")
  }
  print line
}
