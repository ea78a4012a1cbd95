#!/bin/sh
# The drills, run in the guest by the agent: each prints one line
# "box ARCH: DRILL: pass|fail WHAT" to $box/out/results; a failed drill
# leaves the journal of its unit in $box/out/journal-DRILL.txt.
#   drills.sh PHASE ARCH     1: plain Debian to the reboot; 2: after it
set -u
phase=$1
arch=$2
box=/mnt/box
guest=$box/guest
out=$box/out
run=/run/box
service=security-robot-patrol.service
timer=security-robot-patrol.timer
work=/var/lib/security-robot/work
mkdir -p $run

result() {  # result DRILL pass|fail WHAT
  echo "box $arch: $1: $2${3:+ ($3)}" | tee -a "$out/results"
  if [ "$2" = fail ]; then
    journalctl -b --no-pager -o short-monotonic -u "$service" -u "$timer" >"$out/journal-$1.txt" 2>&1
  fi
}
# wait_until SECONDS COMMAND...: polls every 0.1 s; status 0 once it holds.
wait_until() {
  limit=$(($1 * 10))
  shift
  i=0
  while [ $i -lt $limit ]; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
now() { date +%s.%N | cut -c1-14; }
elapsed() { echo "$1 $2" | awk '{ printf "%.1f", $2 - $1 }'; }
prop() { systemctl show -p "$1" --value "$service"; }
active() { [ "$(prop ActiveState)" = active ]; }
stopped() { state=$(prop ActiveState); [ "$state" = inactive ] || [ "$state" = failed ]; }
# What this run of the service printed, by its invocation.
said() { journalctl -b --no-pager -o cat _SYSTEMD_INVOCATION_ID="$(prop InvocationID)" 2>/dev/null; }
said_has() { said | grep -qF -- "$1"; }
pin() {  # pin NUMBER 0|1: a presence input driven from outside
  if [ "$2" = 1 ]; then v=pull-up; else v=pull-down; fi
  echo $v >"$(cat $out/gpio-lines)/sim_gpio$1/pull"
}
front() { pin 18 "$1"; }
quit_input() { pin 12 "$1"; }
board() { echo "$1" >$run/board-mode; }
# The clock moved to 2 s before the next full hour, when the hourly timer is due.
before_the_hour() { date -s "@$(( ($(date +%s) / 3600 + 1) * 3600 - 2 ))" >/dev/null; }
# The board plugged in again where a drill before left it elsewhere (as
# /dev/ttyACM1, say), so that one failed drill does not fail the next.
board_at_acm0() {
  [ -c /dev/ttyACM0 ] && return 0
  echo "" >/sys/kernel/config/usb_gadget/board/UDC
  cat $out/udc >/sys/kernel/config/usb_gadget/board/UDC
  wait_until 10 test -c /dev/ttyACM0
}
start_patrol() {  # a start by hand
  board_at_acm0
  systemctl reset-failed "$service" 2>/dev/null  # a drill's restarts do not count for the next
  systemctl start "$service"
  wait_until 20 said_has "run_way = 1"
}
end_patrol() {  # by the quit input
  quit_input 1
  wait_until 20 stopped
  status=$?
  quit_input 0
  return $status
}
uploads() { grep -c '^upload [1-9][0-9]* bytes ffd8ff' "$out/chat.log" 2>/dev/null || echo 0; }
uploads_above() { [ "$(uploads)" -gt "$1" ]; }  # JPEGs that reached the chat, counted at each poll

sh $guest/devices.sh $out >"$out/devices-$phase.log" 2>&1 || {
  result "devices (boot $phase)" fail "$(tail -n 1 "$out/devices-$phase.log")"
  exit 1
}
board answer
python3 $guest/board.py /dev/ttyGS0 $run/board-mode $run/board-last-read &
# The rangers' identification is kept set through the drills, as a real
# ranger answers it: some starts come from systemd (the timer, a restart of
# the upgrade) at no moment the drill chooses.
touch $run/keep-rangers
python3 $guest/rangers.py "$(cat $out/i2c-bus)" --while $run/keep-rangers &
python3 $guest/chat.py 8099 "$out" &
wait_until 10 python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8099))'

if [ "$phase" = 1 ]; then
  # --- Install, enable, start from the timer. -------------------------------
  groups_before=$(getent group i2c gpio | cut -d: -f1 | tr '\n' ' ')
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$box/package.deb" >"$out/apt-install.log" 2>&1 &&
     [ "$(dpkg-query -W -f='${db:Status-Status}' security-robot)" = installed ]; then
    result install pass "apt install ./package.deb; groups before it: ${groups_before:-none}; the user's: $(id -nG security-robot)"
  else
    result install fail "$(tail -n 2 "$out/apt-install.log" | tr '\n' ' ')"
  fi
  {
    echo "SLACK_BOT_TOKEN=xoxb-box-token"
    echo "SLACK_CHANNEL=CBOX"
    echo "SLACK_API_URL=http://127.0.0.1:8099/api"
    bus=$(cat $out/i2c-bus)
    [ "$bus" = 1 ] || echo "ROBOT_I2C_BUS=$bus"
  } >/etc/security-robot/chat.env
  systemctl enable --now "$timer" >/dev/null 2>&1
  front 1  # a person in front, there at the first photo stop
  before_the_hour
  if wait_until 15 active && wait_until 30 said_has "run_way = 1"; then
    result "enable and start from the timer" pass "started at $(date +%H:%M:%S), patrolling"
  else
    result "enable and start from the timer" fail "$(prop ActiveState) $(prop Result) status $(prop ExecMainStatus)"
  fi

  # --- A person in front at a photo stop. -----------------------------------
  if wait_until 60 grep -q "chat.postMessage 警告" "$out/chat.log" && wait_until 30 uploads_above 0; then
    # The next photograph removes the last one before it is taken: the mode
    # is read when one is there.
    wait_until 10 test -s "$work/img/test1.jpg"
    mode=$(stat -c %a "$work/img/test1.jpg" 2>/dev/null)
    bytes=$(sed -n 's/^upload \([0-9]*\) bytes ffd8ff.*/\1/p' "$out/chat.log" | head -n 1)
    if [ "$mode" = 640 ]; then
      result "person at a photo stop" pass "the warning notice and a JPEG of $bytes bytes reached the chat; the photograph's mode 640"
    else
      result "person at a photo stop" fail "the photograph's mode ${mode:-unknown}, not 640"
    fi
  else
    result "person at a photo stop" fail "the chat got: $(cut -c1-60 "$out/chat.log" 2>/dev/null | tr '\n' ';')"
  fi
  front 0

  # --- The quit input. ------------------------------------------------------
  if end_patrol && [ "$(prop ExecMainStatus)" = 0 ]; then
    result "quit input" pass "status 0"
  else
    result "quit input" fail "$(prop ActiveState), status $(prop ExecMainStatus)"
  fi

  # --- A hang-up and a rebind of the board. ---------------------------------
  if start_patrol; then
    udc=$(cat $out/udc)
    echo "" >/sys/kernel/config/usb_gadget/board/UDC
    if wait_until 10 said_has "patrol: failsafe: the link hung up"; then
      # Unplugged until the patrol has let go of the line: while the old
      # line is open, cdc_acm gives the board back as the next ttyACM.
      wait_until 10 said_has "Arduino closed"
      echo "$udc" >/sys/kernel/config/usb_gadget/board/UDC
      back=$(now)
      if wait_until 30 said_has "patrol: failsafe cleared: the board answers again"; then
        cleared=$(now)
        lines=$(said | grep -c "run_way = 1")
        if wait_until 20 sh -c "[ \$(journalctl -b -o cat _SYSTEMD_INVOCATION_ID=$(prop InvocationID) | grep -c 'run_way = 1') -gt $lines ]"; then
          result "hang-up and rebind" pass "cleared $(elapsed "$back" "$cleared") s after the rebind; the patrol resumed"
        else
          result "hang-up and rebind" fail "cleared, but no patrol step within 20 s"
        fi
      else
        result "hang-up and rebind" fail "the failsafe did not clear within 30 s of the rebind; the board is at $(echo /dev/ttyACM*)"
      fi
    else
      echo "$udc" >/sys/kernel/config/usb_gadget/board/UDC
      result "hang-up and rebind" fail "no failsafe line within 10 s of the hang-up"
    fi
  else
    result "hang-up and rebind" fail "the patrol did not start"
  fi

  # --- The board silent: status 4, not restarted. ---------------------------
  active || start_patrol
  board silent
  if wait_until 15 stopped; then
    status=$(prop ExecMainStatus)
    sleep 6  # RestartSec=5: a restart would have come by now
    restarts=$(prop NRestarts)
    if [ "$status" = 4 ] && [ "$restarts" = 0 ] && stopped; then
      result "board silent" pass "status 4, not restarted"
    else
      result "board silent" fail "status $status, restarts $restarts, now $(prop ActiveState)"
    fi
  else
    result "board silent" fail "still $(prop ActiveState) 15 s after the board fell silent"
  fi
  board answer

  # --- The board no longer reading: stopped within 4 s of its last read. ----
  # Stopped: the failsafe's line, after which the end's frames go out (or
  # fail within their bound); the process may take longer over its notices.
  # The line's time is journald's stamp, which lags the patrol under the
  # emulator (3.8 s seen on amd64, up to 4.2 s on armhf, where the patrol's
  # own clock says 3.0 s of silence and one query's interval): the bound
  # is 5 s. The fault this drill is for took 34 s.
  if start_patrol; then
    board deaf
    if wait_until 70 stopped; then
      ended=$(now)
      wait_until 2 test -s $run/board-last-read
      last_read=$(cat $run/board-last-read)
      failsafe=$(journalctl -b --no-pager -o short-unix _SYSTEMD_INVOCATION_ID="$(prop InvocationID)" |
        grep -F "patrol: failsafe: the board does not answer" | head -n 1 | cut -d' ' -f1)
      status=$(prop ExecMainStatus)
      took=$(elapsed "$last_read" "${failsafe:-$ended}")
      if [ -n "$failsafe" ] && [ "$status" = 4 ] && awk "BEGIN { exit !($took <= 5.0) }"; then
        result "board not reading" pass "stopped $took s after its last read, ended $(elapsed "$last_read" "$ended") s after it, status 4"
      else
        if [ -n "$failsafe" ]; then when="$took s after its last read"; else when="never"; fi
        result "board not reading" fail "the failsafe $when, ended $(elapsed "$last_read" "$ended") s after it, status $status"
      fi
    else
      result "board not reading" fail "still $(prop ActiveState) 70 s after the board stopped reading"
      systemctl kill -s KILL "$service"
    fi
  else
    result "board not reading" fail "the patrol did not start"
  fi
  board answer
  rm -f $run/board-last-read
  wait_until 10 stopped

  # --- SystemCallLog= over a patrol with a photo stop. ----------------------
  # The filter is lifted for this run and every call outside it logged
  # (SECCOMP_RET_LOG: a SECCOMP record of the kernel's audit, which journald
  # takes). The kernel writes those records only while an audit rule is
  # loaded: one for a call nothing here makes.
  mkdir -p /run/systemd/system/$service.d
  printf '[Service]\nSystemCallFilter=\nSystemCallLog=~@system-service\n' \
    >/run/systemd/system/$service.d/box-syscall-log.conf
  systemctl daemon-reload
  # Audit, on from the kernel's command line, is turned off by journald as it
  # starts (its Audit= is "no" on Debian): on again for the drill.
  auditctl -e 1 >/dev/null 2>&1
  auditctl -a always,exit -S kexec_load -k box >/dev/null 2>&1
  since=$(date +%s)
  seccomp() { journalctl -b --no-pager -o cat _TRANSPORT=audit --since "@$since" | grep SECCOMP; }
  # The log is seen to work first: a mount(2) call, outside the filter,
  # from a unit with the same setting (refused, as the user is no root).
  # No --wait: systemd-run waits through the D-Bus system bus, which this
  # guest has not; started over systemd's own socket, the unit runs and the
  # record is waited for instead.
  if systemd-run --quiet --unit=box-planted-mount -p User=nobody -p SystemCallLog=~@system-service \
    python3 -c 'import ctypes; ctypes.CDLL(None).mount(b"none", b"/mnt", b"tmpfs", 0, None)' >$run/planted.log 2>&1; then
    wait_until 20 sh -c "$(command -v journalctl) -b -o cat _TRANSPORT=audit --since @$since | grep SECCOMP | grep -q 'comm=\"python3\"'"
    control=$?
    planted="not even a planted mount call"
  else
    control=1
    planted="the planted mount call did not start: $(tr '\n' ' ' <$run/planted.log)"
  fi
  sleep 1
  since=$(date +%s)
  before=$(uploads)
  if start_patrol && wait_until 60 uploads_above "$before" && end_patrol; then
    logged=$(seccomp | sed 's/.* comm=\("[^"]*"\).* syscall=\([0-9]*\).*/\1 syscall \2/' | sort -u | tr '\n' ';')
    if [ "$control" != 0 ]; then
      result "system calls outside the filter" fail "the log shows nothing, $planted"
    elif [ -z "$logged" ]; then
      result "system calls outside the filter" pass "none logged over a patrol with a photo stop; the planted mount call was"
    else
      result "system calls outside the filter" fail "logged: $logged"
    fi
  else
    result "system calls outside the filter" fail "no patrol with a photo stop"
    systemctl stop "$service"
  fi
  auditctl -D >/dev/null 2>&1
  auditctl -e 0 >/dev/null 2>&1
  rm -rf /run/systemd/system/$service.d
  systemctl daemon-reload

  # --- A stop by hand, then the runtime limit: neither is restarted. --------
  # The limit is the unit's backstop for a patrol past its own time limit;
  # systemd counts a stop at it as a timeout, which Restart=on-failure would
  # restart but for the patrol's status 0 on SIGTERM. A drop-in brings the
  # limit down to 15 s; the timer starts the patrol again at the next hour.
  # Either way the report reaches the chat: the stop's SIGTERM is the
  # patrol's alone, not its report script's.
  reported() { said_has "slack: posted notice: Patrol report"; }
  if start_patrol; then
    systemctl stop "$service" 2>/dev/null  # it warns that the timer can start it again
    stop_end="status $(prop ExecMainStatus), $(prop Result)"
    reported || stop_end="$stop_end, the report: $(said | grep -m1 'Patrol report' || echo none)"
  else
    stop_end="no start"
  fi
  mkdir -p /run/systemd/system/$service.d
  printf '[Service]\nRuntimeMaxSec=15s\n' >/run/systemd/system/$service.d/box-runtime.conf
  systemctl daemon-reload
  if [ "$stop_end" != "status 0, success" ]; then
    result "stop, and the runtime limit" fail "systemctl stop: $stop_end"
  elif start_patrol && wait_until 40 stopped; then
    status=$(prop ExecMainStatus)
    code=$(prop ExecMainCode)  # 1: it exited, not killed
    why=$(prop Result)
    reached=$(journalctl -b --no-pager -o cat -u "$service" | grep -c "Service reached runtime time limit")
    report=yes
    reported || report=$(said | grep -m1 'Patrol report' || echo none)
    sleep 6  # RestartSec=5: a restart would have come by now
    restarts=$(prop NRestarts)
    if [ "$status" = 0 ] && [ "$code" = 1 ] && [ "$reached" -gt 0 ] && [ "$report" = yes ] && [ "$restarts" = 0 ] && stopped; then
      before_the_hour
      if wait_until 15 active && wait_until 30 said_has "run_way = 1"; then
        result "stop, and the runtime limit" pass "systemctl stop: status 0, the report posted; at the limit: status 0 ($why), the report posted, not restarted; the timer started it again"
        end_patrol
      else
        result "stop, and the runtime limit" fail "not started by the timer after the limit: $(prop ActiveState) $(prop Result)"
      fi
    else
      result "stop, and the runtime limit" fail "at the limit: status $status (code $code, $why), limit lines $reached, the report: $report, restarts $restarts, now $(prop ActiveState)"
    fi
  else
    result "stop, and the runtime limit" fail "still $(prop ActiveState) 40 s after a start with a 15 s limit"
  fi
  systemctl stop "$service" 2>/dev/null
  rm -rf /run/systemd/system/$service.d
  systemctl daemon-reload

  # --- No settings file: the patrol starts all the same, its notices unsent.
  # Where the stand-in rangers are not bus 1, the bus comes from a drop-in
  # meanwhile: the robot's own bus needs no setting.
  mv /etc/security-robot/chat.env $run/chat.env
  bus=$(cat $out/i2c-bus)
  if [ "$bus" != 1 ]; then
    mkdir -p /run/systemd/system/$service.d
    printf '[Service]\nEnvironment=ROBOT_I2C_BUS=%s\n' "$bus" >/run/systemd/system/$service.d/box-bus.conf
    systemctl daemon-reload
  fi
  if start_patrol && end_patrol && [ "$(prop ExecMainStatus)" = 0 ]; then
    if said_has "slack (not configured): Patrol report"; then
      result "no settings file" pass "started and patrolled without chat.env; the report's notice said 'slack (not configured)'; status 0"
    else
      result "no settings file" fail "patrolled, but the report's notice: $(said | grep -m1 'slack' || echo none)"
    fi
  else
    result "no settings file" fail "$(prop ActiveState) $(prop Result), status $(prop ExecMainStatus): $(said | tail -n 1)"
    systemctl stop "$service" 2>/dev/null
  fi
  mv $run/chat.env /etc/security-robot/chat.env
  rm -rf /run/systemd/system/$service.d
  systemctl daemon-reload

  # --- systemd-analyze security. --------------------------------------------
  exposure=$(systemd-analyze security --no-pager "$service" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  if [ -n "$exposure" ] && awk "BEGIN { exit !($exposure <= 2.0) }"; then
    result "systemd-analyze security" pass "exposure $exposure"
  else
    result "systemd-analyze security" fail "exposure ${exposure:-unknown}"
  fi
  exit 0
fi

# --- Boot 2: after the reboot, the timer still starts the patrol. -----------
before_the_hour
if wait_until 15 active && wait_until 30 said_has "run_way = 1"; then
  result "reboot, then the timer" pass "started at $(date +%H:%M:%S)"
else
  result "reboot, then the timer" fail "$(systemctl is-enabled $timer 2>&1) $(systemctl is-active $timer 2>&1); service $(prop ActiveState)"
fi

# --- Upgrade, then purge. ----------------------------------------------------
active || start_patrol
pid=$(prop MainPID)
# The new patrol counts as restarted once it patrols.
if DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$box/package-newer.deb" >"$out/apt-upgrade.log" 2>&1 &&
   wait_until 10 active && [ "$(prop MainPID)" != "$pid" ] && wait_until 30 said_has "run_way = 1" &&
   [ "$(systemctl is-active $timer)" = active ] && [ "$(systemctl is-enabled $timer)" = enabled ]; then
  result upgrade pass "to $(dpkg-query -W -f='${Version}' security-robot): the patrol restarted and patrols, the timer still enabled"
else
  result upgrade fail "$(dpkg-query -W -f='${Version}' security-robot) service $(prop ActiveState) pid $pid -> $(prop MainPID), restarts $(prop NRestarts), said: $(said | tail -n 1), timer $(systemctl is-enabled $timer 2>&1)"
fi
if DEBIAN_FRONTEND=noninteractive apt-get purge -y -q security-robot >"$out/apt-purge.log" 2>&1; then
  left=$(
    find /etc /var /usr /run/systemd -xdev \( -name '*security-robot*' -o -path '/etc/security-robot' \) \
      ! -path '/var/lib/dpkg/*' ! -path '/var/cache/*' ! -path '/var/log/*' 2>/dev/null | tr '\n' ' '
    grep -qx patrol /proc/[0-9]*/comm 2>/dev/null && echo "a running patrol"
  )
  if [ -z "$left" ] && ! systemctl cat "$service" >/dev/null 2>&1; then
    result purge pass "the patrol stopped, nothing left behind"
  else
    result purge fail "left: $left"
  fi
else
  result purge fail "$(tail -n 2 "$out/apt-purge.log" | tr '\n' ' ')"
fi
exit 0
