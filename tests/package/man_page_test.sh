#!/usr/bin/env bash
# The manual page says what --help says: the same options, the same version, and every
# line of the help text (but the folders, which the page shows as installed) in its text.
#   man_page_test.sh PROGRAM PAGE.1.gz
set -u
program=$1
page=$2
fail=0

options() { grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed 's/^[^-]*//' | sort -u; }
# The page as text: escapes and requests taken away, one line per line of the source.
page_text=$(gzip -dc "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\[,\/]//g' -e 's/\\(.*//' \
                                  -e '/^\.\\"/d' -e 's/^\.[A-Za-z]* *//' -e 's/\\&//g')
help_text=$("$program" --help) || { echo "FAIL: $program --help failed"; exit 1; }

help_options=$(printf '%s\n' "$help_text" | options)
page_options=$(printf '%s\n' "$page_text" | options)
if [ "$help_options" != "$page_options" ]; then
  echo "FAIL: options differ between --help and the manual page (< help, > page):"
  diff <(printf '%s\n' "$help_options") <(printf '%s\n' "$page_options")
  fail=1
fi

version=$("$program" --version)
case "$page_text" in
  *"$version"*) ;;
  *) echo "FAIL: the manual page is not of '$version'"; fail=1 ;;
esac

# Every word of the help text, in order, among the page's words (help2man leaves out a
# few words of its own, such as "usage:"; the folder lines are this build's, not the
# installed ones).
# help2man makes "Section:" lines headings in capitals: words are compared in lower case
# and without a closing colon (or the quotes of a heading).
words() { tr -d '"' | tr -s ' \t' '\n\n' | tr '[:upper:]' '[:lower:]' | sed 's/:$//' | grep -v '^$'; }
help_words=$(printf '%s\n' "$help_text" | grep -vE '^ +[0-9]+\. /' | words | grep -vxE 'usage|or')
page_words=$(printf '%s\n' "$page_text" | words)
missing=$(printf '%s\n' "$help_words" | awk 'NR == FNR { page[NR] = $0; n = NR; next }
  { while (i < n && page[++i] != $0) {} if (i >= n && page[n] != $0) { print; exit } }' \
  <(printf '%s\n' "$page_words") - 2>/dev/null)
if [ -n "$missing" ]; then
  echo "FAIL: the manual page lacks the help text from the word '$missing' on"
  fail=1
fi
[ $fail -eq 0 ] && echo "the manual page follows --help ($(printf '%s\n' "$help_options" | wc -l) options)"
exit $fail
