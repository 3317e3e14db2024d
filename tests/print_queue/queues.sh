#!/usr/bin/env bash
# Makes sure the print queues the program prints on exist: a running CUPS
# scheduler and the queues "Ticket", "Printer" and "Report", each a cups-pdf
# printer writing its PDFs to /var/spool/wb-print/<queue>/.
# As root it starts the scheduler and adds what is missing. Exit 0 when all
# is there; 77 (with the reason on standard error) when it is not and this
# user cannot make it so; 1 when it should have worked and did not.
set -u
queues=(Ticket Printer Report)
spool=/var/spool/wb-print
root=0
[ "$(id -u)" -eq 0 ] && root=1

running() { lpstat -r 2>/dev/null | grep -q "is running"; }

if ! command -v lpstat >/dev/null || ! command -v lpadmin >/dev/null; then
  echo "CUPS is not installed (scripts/deps.sh installs cups and printer-driver-cups-pdf)" >&2
  exit 77
fi
if ! running; then
  if [ $root -eq 0 ]; then
    echo "no CUPS scheduler is running and only root can start one here" >&2
    exit 77
  fi
  mkdir -p /run/cups
  /usr/sbin/cupsd || { echo "cupsd could not be started" >&2; exit 1; }
  for _ in $(seq 1 50); do running && break; sleep 0.2; done
  running || { echo "cupsd was started but does not answer" >&2; exit 1; }
fi

ppd=lsb/usr/cups-pdf/CUPS-PDF_opt.ppd
for q in "${queues[@]}"; do
  uri=$(lpstat -v "$q" 2>/dev/null | sed -n 's/^device for [^:]*: //p')
  if [ "$uri" = "cups-pdf:/$q" ] && [ -f "/etc/cups/cups-pdf-$q.conf" ]; then
    continue
  fi
  if [ -n "$uri" ]; then
    echo "a queue named $q already exists on another device ($uri); the tests leave it alone" >&2
    exit 77
  fi
  if [ $root -eq 0 ]; then
    echo "the queue $q is missing and only root can add it" >&2
    exit 77
  fi
  # cups-pdf reads cups-pdf-<name>.conf for the device cups-pdf:/<name>.
  printf 'Out %s/%s\nLabel 2\nTitlePref 1\nUserUMask 0022\nCut -1\n' "$spool" "$q" > "/etc/cups/cups-pdf-$q.conf"
  # pdftocairo keeps the fonts and their text in the PDF, so the text can be read back.
  lpadmin -p "$q" -E -v "cups-pdf:/$q" -m "$ppd" -o pdftops-renderer-default=pdftocairo 2>/dev/null ||
    { echo "lpadmin could not add the queue $q" >&2; exit 1; }
done
for q in "${queues[@]}"; do
  lpstat -p "$q" 2>/dev/null | grep -q enabled || { cupsenable "$q" 2>/dev/null; cupsaccept "$q" 2>/dev/null; }
done
exit 0
