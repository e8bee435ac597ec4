#!/usr/bin/env bash
# Writes the collector's application bundle for a BOINC project server:
#
#   scripts/package.sh VERSION [--programs DIR] [--windows-programs DIR] [--out DIR]
#                      [-c SECONDS] [-n CYCLES] [-p PORT] [-a] [--allow-dynamic]
#
# VERSION is the application version as the project shows it ("1.00", major.minor, two digits
# after the dot; BOINC's version number is then 100). The programs come from DIR (the
# self-contained build, build-portable/, by default: scripts/build-portable.sh makes it). The
# Windows programs, collector.exe and gpu_detect.exe, come from --windows-programs DIR or, without
# it, from build-windows/ when scripts/build-windows.sh has made them there; with neither, the
# bundle holds the Linux version only. -c, -n and -p set the workunit's command line (60 s, 180
# cycles, port 31416) and size its output file; -a adds the collector's -a (a record for every
# task the client ran, final values of those it reported between two cycles). The bundle goes to
# OUT/collector-VERSION/ (dist/ by default). The programs must be static (no interpreter, no
# needed library; for Windows, none of MinGW's runtime libraries): a dynamic collector fails on
# most volunteers' hosts. --allow-dynamic packages them anyway (a bundle for this machine alone,
# as the sandbox's project server makes).
#
# The bundle:
#
#   apps/collector/collector_VERSION_x86_64-pc-linux-gnu/   the folder for the server's apps/ tree
#       collector_VERSION_x86_64-pc-linux-gnu               the main program
#       gpu_detect_VERSION_x86_64-pc-linux-gnu              its sibling, opened as gpu_detect
#       version.xml
#   apps/collector/collector_VERSION_windows_x86_64/        with the Windows programs
#       collector_VERSION_windows_x86_64.exe
#       gpu_detect_VERSION_windows_x86_64.exe               opened as gpu_detect.exe
#       version.xml
#   templates/collector_in     the workunit template (no input file; the command line)
#   templates/collector_out    the result template (one output file, opened as "out")
#   project.xml                the application, non-CPU-intensive, for bin/xadd
#   config_snippet.xml         broadcast workunits, for the project's config.xml
#   bin/collector_collect      the project's step that loads finished results' out files
#   README.txt                 the commands a project operator runs
#
# Only the bundle's folder goes to standard output; what else is said goes to standard error.
# Exit status: 0 written, 1 programs missing or not static, 2 a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ " $* " == *" --help "* || " $* " == *" -h "* ]]; then
  sed -n '2,/^set -euo pipefail/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi
synopsis="usage: scripts/package.sh VERSION [--programs DIR] [--windows-programs DIR] [--out DIR]
                          [-c SECONDS] [-n CYCLES] [-p PORT] [-a] [--allow-dynamic]"
# usage PROBLEM: the problem and the synopsis on standard error, exit status 2.
usage() {
  printf 'package.sh: %s\n%s\n' "$1" "$synopsis" >&2
  exit 2
}

[ $# -ge 1 ] || usage "VERSION is needed"
version="$1"
shift
[[ "$version" =~ ^([0-9]{1,3})\.([0-9]{2})$ ]] || usage "VERSION must look like 1.00, not \"$version\""
version_num=$((10#${BASH_REMATCH[1]} * 100 + 10#${BASH_REMATCH[2]}))
programs=""
windows_programs=""
out="dist"
period=60
cycles=180
port=31416
all_tasks=""
allow_dynamic=0
while [ $# -gt 0 ]; do
  case "$1" in
    -a) all_tasks=" -a"; shift; continue ;;
    --allow-dynamic) allow_dynamic=1; shift; continue ;;
  esac
  [ $# -ge 2 ] || usage "$1 needs a value, or is unknown"
  case "$1" in
    --programs) programs="$2" ;;
    --windows-programs) windows_programs="$2" ;;
    --out) out="$2" ;;
    -c) period="$2" ;;
    -n) cycles="$2" ;;
    -p) port="$2" ;;
    *) usage "unknown option $1" ;;
  esac
  shift 2
done
for number in "$period" "$cycles" "$port"; do
  [[ "$number" =~ ^[0-9]+$ ]] || usage "-c, -n and -p take whole numbers, not \"$number\""
done
# Named on the command line, the Windows programs must be there; found in build-windows/, they
# are taken without being asked for, so the operator is told.
if [ -n "$windows_programs" ]; then
  for program in collector.exe gpu_detect.exe; do
    [ -f "$windows_programs/$program" ] ||
      usage "no $program in $windows_programs (--windows-programs)"
  done
elif [ -f build-windows/collector.exe ] && [ -f build-windows/gpu_detect.exe ]; then
  windows_programs="build-windows"
  echo "packaging build-windows/collector.exe and build-windows/gpu_detect.exe as" \
    "windows_x86_64 beside x86_64-pc-linux-gnu" >&2
fi
if [ -z "$programs" ]; then
  programs="${BUILD_DIR:-build-portable}"
  [ -x "$programs/collector" ] || bash scripts/build-portable.sh >/dev/null
fi
for program in collector gpu_detect; do
  [ -x "$programs/$program" ] || { echo "package.sh: no $program in $programs" >&2; exit 1; }
done

# What a program needs beyond itself, on one line: an ELF program's interpreter and needed
# libraries; a Windows program's MinGW runtime libraries (its system DLLs are on every host).
# Empty for a static program.
needs_of() {
  local file="$1" interpreter libraries
  if [[ "$file" == *.exe ]]; then
    command -v x86_64-w64-mingw32-objdump >/dev/null || return 0
    { x86_64-w64-mingw32-objdump -p "$file" 2>/dev/null || true; } |
      sed -n 's/^[[:space:]]*DLL Name: //p' | { grep -iE '^(libstdc\+\+|libgcc|libwinpthread)' || true; } |
      tr '\n' ' ' | sed 's/ $//'
    return 0
  fi
  interpreter="$({ readelf -lW "$file" 2>/dev/null || true; } |
    sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')"
  libraries="$({ readelf -dW "$file" 2>/dev/null || true; } |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ' | sed 's/ $//')"
  if [ -n "$interpreter" ]; then
    echo "the interpreter $interpreter${libraries:+ and $libraries}"
  else
    echo "$libraries"
  fi
}
if [ $allow_dynamic = 0 ]; then
  for file in "$programs/collector" "$programs/gpu_detect" \
    ${windows_programs:+"$windows_programs/collector.exe" "$windows_programs/gpu_detect.exe"}; do
    needs="$(needs_of "$file")"
    if [ -n "$needs" ]; then
      echo "package.sh: $file is not static: it needs $needs (--allow-dynamic packages it anyway)" >&2
      exit 1
    fi
  done
fi

platform="x86_64-pc-linux-gnu"
windows_platform="windows_x86_64"
bundle="$out/collector-$version"
rm -rf "$bundle"
mkdir -p "$bundle/templates"

# One platform's application version: PLATFORM, the folder holding collector and gpu_detect,
# and the ending the platform's programs carry (".exe" on Windows). The collector starts
# gpu_detect (gpu_detect.exe on Windows) by path from its slot: a copy there, not a link.
write_app_version() {
  local platform="$1" programs="$2" ending="$3"
  local folder="$bundle/apps/collector/collector_${version}_$platform"
  local main_name="collector_${version}_$platform$ending"
  local gpu_name="gpu_detect_${version}_$platform$ending"
  mkdir -p "$folder"
  install -m 0755 "$programs/collector$ending" "$folder/$main_name"
  install -m 0755 "$programs/gpu_detect$ending" "$folder/$gpu_name"
  cat >"$folder/version.xml" <<XML
<version>
    <file>
        <physical_name>$main_name</physical_name>
        <main_program/>
    </file>
    <file>
        <physical_name>$gpu_name</physical_name>
        <logical_name>gpu_detect$ending</logical_name>
        <copy_file/>
    </file>
</version>
XML
}
write_app_version "$platform" "$programs" ""
platforms="$platform"
if [ -n "$windows_programs" ]; then
  write_app_version "$windows_platform" "$windows_programs" ".exe"
  platforms="$platform and $windows_platform"
fi

# How large "out" may grow. A process start writes its opening records and the host survey
# (about 2 KiB with a dozen display devices and GPUs); a cycle its "cycle" record (about 30
# bytes); a task followed from first sight to its end about 1 KiB of first-sight and closing
# records, plus about 24 bytes per sample of CPU time, working set and slot disk, taken about
# every hundredth of the task's estimated run (so at most about 2.4 KiB more). Sized for a host
# that starts four new tasks every cycle and restarts the collector every ten cycles, then
# doubled: the client cancels a task whose output outgrows it, which would lose the whole run.
per_start=2048
per_cycle=30
per_task=$((1024 + 2400))
tasks_per_cycle=4
max_nbytes=$((2 * (cycles * per_cycle + (cycles / 10 + 1) * per_start +
  cycles * tasks_per_cycle * per_task)))
[ "$max_nbytes" -ge 1048576 ] || max_nbytes=1048576

# The run lasts cycles * period seconds of wall time and needs next to no CPU: the estimate is
# a minute of a 1 GFLOPS core, the bound a hundred times that; the deadline a week past the
# planned end (within a day of its deadline the collector never extends its run).
wall=$((cycles * period))
cat >"$bundle/templates/collector_in" <<XML
<workunit>
    <command_line>-p $port -c $period -n $cycles$all_tasks</command_line>
    <rsc_fpops_est>6e10</rsc_fpops_est>
    <rsc_fpops_bound>6e12</rsc_fpops_bound>
    <rsc_memory_bound>100000000</rsc_memory_bound>
    <rsc_disk_bound>$((max_nbytes + 50000000))</rsc_disk_bound>
    <delay_bound>$((wall + 7 * 86400))</delay_bound>
</workunit>
XML

cat >"$bundle/templates/collector_out" <<XML
<!-- max_nbytes $max_nbytes: twice what a run of $cycles cycles writes on a host that starts
     $tasks_per_cycle tasks every cycle and restarts the collector every ten cycles ($per_start
     bytes per start, $per_cycle per cycle, $per_task per task). -->
<file_info>
    <name><OUTFILE_0/></name>
    <generated_locally/>
    <upload_when_present/>
    <max_nbytes>$max_nbytes</max_nbytes>
    <url><UPLOAD_URL/></url>
</file_info>
<result>
    <file_ref>
        <file_name><OUTFILE_0/></file_name>
        <open_name>out</open_name>
    </file_ref>
</result>
XML

# It sleeps between cycles: as a CPU task it would hold a CPU and be preempted for science
# tasks, each preemption a restart.
cat >"$bundle/project.xml" <<XML
<boinc>
    <app>
        <name>collector</name>
        <user_friendly_name>Collector</user_friendly_name>
        <non_cpu_intensive>1</non_cpu_intensive>
    </app>
</boinc>
XML

# Every host gets one collector task, hosts that join later too, and no host a second one of the
# same workunit: a broadcast workunit (create_work --broadcast), whose results the scheduler hands
# out through the assignments the feeder loads. 7.20.5's scheduler looks at them only when it
# believes it has work: with <enable_assignment> it always does; without it, only while ordinary
# jobs wait in the feeder's cache. Its cache lives in the project folder and is shared by every
# collector task of the host.
cat >"$bundle/config_snippet.xml" <<XML
<!-- Inside <config> of the project's config.xml: broadcast workunits, one task per host. -->
<enable_assignment>1</enable_assignment>
<enable_assignment_multi>1</enable_assignment_multi>
XML

# 7.20.5's update_versions reads apps/APP/VERSION/PLATFORM/.
version_folders="
       mkdir -p <project>/apps/collector/$version"
for p in $platform ${windows_programs:+$windows_platform}; do
  version_folders+="
       cp -r apps/collector/collector_${version}_$p <project>/apps/collector/$version/$p"
done
mkdir -p "$bundle/bin"
install -m 0755 scripts/collector_collect.sh "$bundle/bin/collector_collect"

cat >"$bundle/README.txt" <<TXT
The collector $version (BOINC version number $version_num) for $platforms.

In the project's folder on the server:
  1. Add the application (once): merge project.xml into the project's project.xml, then
       bin/xadd
     BOINC 7.20.5's xadd leaves out <non_cpu_intensive>; set it in the database:
       UPDATE app SET non_cpu_intensive = 1 WHERE name = 'collector';
  2. Merge config_snippet.xml into config.xml (broadcast workunits).
  3. Add this version (bin/update_versions adds each platform's folder and signs its files with
     the project's code-signing key):$version_folders
       bin/update_versions
  4. BOINC neither validates nor assimilates broadcast results: their out files stay in upload/.
     bin/collector_collect loads those of finished results (server_state 5, outcome 1) into the
     collector's database with collector_ingest, each file once. Copy it into <project>/bin/ and
     add it to the <daemons> of config.xml, with the database and collector_ingest's path:
       <daemon><cmd>collector_collect --every 60 --db /path/collector.sqlite --ingest /path/collector_ingest</cmd></daemon>
       bin/start           (starts the daemons that are not running yet)
     Its log is log_<host>/collector_collect.log: every file loaded, every damaged line.
  5. Copy templates/collector_in and templates/collector_out into <project>/templates/, then make
     one broadcast workunit: every host, and every host that joins later, gets one task of it.
       bin/create_work --appname collector --broadcast --wu_name collector_$version
       touch reread_db     (the feeder loads applications and broadcast workunits on this file)
The workunit runs "-p $port -c $period -n $cycles$all_tasks": $cycles cycles of $period s on GUI RPC port $port.
TXT
echo "$bundle"
