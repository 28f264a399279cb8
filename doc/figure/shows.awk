# awk -f shows.awk FIGURE.svg | LC_ALL=C sort: what an SVG of gnuplot's shows, a line for
# each element drawn, so that two drawings of one figure compare equal whichever gnuplot
# made them. A line is an element (text, path, polygon, use, ...) with the attributes it is
# drawn with, its own over those of its groups, the groups' transforms before its own; a
# text's line ends with what the text says, as it says it. Numbers in attributes are
# written to two decimals, the precision gnuplot writes coordinates in, and spacing is made
# uniform. Left out: the groups themselves (their nesting, and where they close, differ
# between gnuplot 5.4 and 6.0), the description that names gnuplot's version, and the
# definitions of the point symbols, which each point names.
BEGIN { RS = "<"; depth = 0; indefs = 0 }

# Uniform spacing.
function spacing(s) {
    gsub(/[ \t\r\n]+/, " ", s)
    sub(/^ /, "", s); sub(/ $/, "", s)
    return s
}

# An attribute's value: uniform spacing, and every number to two decimals (270 and 270.00,
# 0.6 and 0.600000), but for digits that end a name (gpPt6).
function rounded(s,    out, n, before) {
    s = spacing(s)
    gsub(/ *\( */, "(", s); gsub(/ *, */, ",", s); gsub(/ *\) */, ")", s)
    out = ""
    while (match(s, /-?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?/)) {
        n = substr(s, RSTART, RLENGTH)
        before = substr(s, 1, RSTART - 1)
        if (before ~ /[A-Za-z_#]$/) out = out before n
        else out = out before sprintf("%.2f", n + 0)
        s = substr(s, RSTART + RLENGTH)
    }
    return out s
}

# The attributes of a tag's text ("name a='x' b = \"y\""), into attr[name] = value.
function attributes(s, attr,    name, value, q) {
    split("", attr)
    sub(/^[^ \t\r\n\/>]+/, "", s)
    while (match(s, /[A-Za-z_:][-A-Za-z0-9_:.]*[ \t\r\n]*=[ \t\r\n]*/)) {
        name = substr(s, RSTART, RLENGTH)
        sub(/[ \t\r\n]*=.*/, "", name)
        s = substr(s, RSTART + RLENGTH)
        q = substr(s, 1, 1)
        s = substr(s, 2)
        value = substr(s, 1, index(s, q) - 1)
        s = substr(s, index(s, q) + 1)
        attr[name] = value
    }
}

# One line for a drawn element: its attributes over its groups', sorted by name.
function emit(tag, own, content,    k, line, names, n, i, j, t, merged, transform) {
    split("", merged)
    transform = ""
    for (i = 1; i <= depth; i++) {
        for (k in group) {
            split(k, t, SUBSEP)
            if (t[1] == i) {
                if (t[2] == "transform") transform = transform " " group[k]
                else if (t[2] != "id") merged[t[2]] = group[k]
            }
        }
    }
    for (k in own) {
        if (k == "transform") transform = transform " " own[k]
        else if (k != "id") merged[k] = own[k]
    }
    if (transform != "") merged["transform"] = transform
    n = 0
    for (k in merged) names[++n] = k
    for (i = 2; i <= n; i++)  # insertion sort: awk has no sort of its own
        for (j = i; j > 1 && names[j - 1] > names[j]; j--) {
            t[0] = names[j]; names[j] = names[j - 1]; names[j - 1] = t[0]
        }
    line = tag
    for (i = 1; i <= n; i++) line = line " " names[i] "=" rounded(merged[names[i]])
    if (content != "") line = line " | " content
    print line
}

NR == 1 { next }  # before the first tag
{
    tagtext = $0
    content = ""
    if (index(tagtext, ">")) {
        content = substr(tagtext, index(tagtext, ">") + 1)
        tagtext = substr(tagtext, 1, index(tagtext, ">") - 1)
    }
    content = spacing(content)
    match(tagtext, /^\/?[^ \t\r\n\/]+/)
    name = substr(tagtext, RSTART, RLENGTH)
    selfclosing = tagtext ~ /\/[ \t\r\n]*$/
    if (name ~ /^[?!]/ || name == "desc") next
    if (name == "defs") { indefs = 1; next }
    if (name == "/defs") { indefs = 0; next }
    if (indefs) next
    if (name ~ /^\//) {
        if (name == "/g" || name == "/text") {
            for (k in group) {
                split(k, t, SUBSEP)
                if (t[1] == depth) delete group[k]
            }
            depth--
        }
        next
    }
    attributes(tagtext, attr)
    if ((name == "g" || name == "text") && !selfclosing) {
        depth++
        for (k in attr) group[depth, k] = attr[k]
        if (content != "") emit(name, none, content)
        next
    }
    if (name == "g") next
    emit(name, attr, content)
}
