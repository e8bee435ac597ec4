// Reading an "out" file back: a run with a restart and four tasks (finished with and without
// run record, with changed resources, still running at the end), a table of damaged texts, and
// the exact layout of the summary.
#include "sandbox/out_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace collector {
namespace {

// Every field on one line, numbers with all their digits, so that a comparison shows the field
// that differs.
std::string describe(const TaskSummary& t) {
  // Ample for eight numbers and their labels: %.17g gives at most 24 characters and a 64-bit %ld
  // at most 20. If the format grew past the buffer, snprintf would cut the text rather than write
  // beyond it.
  char numbers[512];
  // Seventeen significant digits tell any two different doubles apart. %g still prints whole
  // values plainly at this precision, so 1.2e+06 read from a record appears as disk=1200000 in the
  // expected texts. A measure that no record gave shows as -1, a missing time stamp as 0.
  snprintf(numbers, sizeof numbers,
           "cpu=%.17g elapsed=%.17g ws=%.17g disk=%.17g in=%.17g out=%.17g received=%ld "
           "deadline=%ld",
           t.cpu_time, t.elapsed_time, t.peak_working_set, t.peak_slot_disk_kib, t.input_bytes,
           t.output_bytes, t.received, t.deadline);
  // The brackets keep an empty field visible: a task without plan class shows [] instead of
  // letting its neighbours run together.
  return t.name + " [" + t.project + "][" + t.application + "][" + t.plan_class + "][" +
         t.resources + "] " + numbers + (t.finished ? " finished" : " running");
}

// Writes two fixed lines, then one line per device, GPU, project and task. Empty lists add
// nothing, so an empty summary gives just the two lines of kNothing, and an entry too many in any
// list makes the comparison fail.
std::string describe(const OutSummary& s) {
  // The parentheses around the choice of yes or no are needed, because + binds tighter than the
  // conditional operator.
  std::string text = "cycles=" + std::to_string(s.cycles) +
                     " last=" + std::to_string(s.last_cycle) +
                     " starts=" + std::to_string(s.process_starts) +
                     " ended=" + (s.run_ended ? "yes" : "no") + "\n";
  // Without a usable survey this reads "host=0 [] 0/0". The record "p_model;cpu;four;8" leaves it
  // so as well: one count that does not parse discards the model and the readable 8 with it.
  text += "host=" + std::to_string(s.host.host_id) + " [" + s.host.p_model + "] " +
          std::to_string(s.host.client_ncpus) + "/" + std::to_string(s.host.os_ncpus) + "\n";
  for (const std::string& d : s.host.display_devices) text += "edd [" + d + "]\n";
  for (const std::string& g : s.host.gpus) text += "gpu [" + g + "]\n";
  for (const ProjectSummary& p : s.projects) {
    text += "project [" + p.name + "][" + p.url + "][" + p.host_id + "] " + std::to_string(p.mhz) +
            "\n";
  }
  // Keeps the order of the summary, which is thus part of what is tested: finished tasks come as
  // their groups close, then the running ones in order of first sight. Run records for w3, w2 and
  // w1, in that order, still list w1 first if its resources record came first.
  for (const TaskSummary& t : s.tasks) text += describe(t) + "\n";
  return text;
}

// Must stay above the three identities below, since objects of one source file are initialised in
// order of definition and they copy this text.
const std::string kModel = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
// A task's identity as records carry it: processor, project, application, platform and plan class,
// separated by semicolons. The closing semicolon stands before an empty plan class, so appending
// ";1 CPUs" yields two semicolons in a row and the resources still land in the sixth field.
const std::string kAlpha = kModel + ";Alpha@Home;alpha_sim|Alpha Simulation;x86_64-pc-linux-gnu;";
const std::string kBeta = kModel + ";Beta;beta_mt|Beta Multi;x86_64-pc-linux-gnu;mt";
const std::string kGamma = kModel + ";Gamma;gamma|Gamma App;x86_64-pc-linux-gnu;sse2";

// Alpha's first task finishes with every closing record, Gamma's loses its run record to the
// task closed right after it, Beta's changes from 4 to 2 CPUs and its run record names none,
// Alpha's second task runs to the end. The process restarts after cycle 3 and counts cycle 3
// again.
const std::string kRun =
    "09:15:02 (5120): method 3;2600\n"
    "Longueur_wu;180\n"
    "Credit_cycle;7.000000;180\n"
    "hostid;4242\n"
    "p_model;" +
    kModel +
    ";4;8\n"
    "edd;PCI\\VEN_8086&DEV_5917;Intel UHD Graphics 620\n"
    "GPU;NVIDIA;0;GeForce MX150;-1;3;1531\n"
    "09:15:03 (5120): cycle1\n"
    "1709630103;delai;Alpha@Home;alpha_sim|Alpha Simulation;;1709629000;1710234000\n"
    "1709630103;resources;alpha_w1_0;" +
    kAlpha +
    ";1 CPUs\n"
    "1709630103;active_project;Alpha@Home;" +
    kModel +
    ";4;2600;777\n"
    "projet;https://alpha.example.org/;Alpha@Home\n"
    "1709630103;delai;Beta;beta_mt|Beta Multi;;1709629500;1710320000\n"
    "1709630103;resources;beta_w7_1;" +
    kBeta +
    ";4 CPUs\n"
    "1709630103;active_project;Beta;" +
    kModel +
    ";4;2600;31\n"
    "projet;https://beta.example.net/beta/;Beta\n"
    "09:16:03 (5120): cycle2\n"
    "1709630163;delai;Gamma;gamma|Gamma App;;1709630000;1710000000\n"
    "1709630163;resources;gamma_w3_2;" +
    kGamma +
    ";1 CPUs\n"
    "1709630163;active_project;Gamma;" +
    kModel +
    ";4;2600;5\n"
    "projet;https://gamma.example.com/;Gamma\n"
    "1709630163;delai;Alpha@Home;alpha_sim|Alpha Simulation;;1709630100;1710234900\n"
    "1709630163;resources;alpha_w2_0;" +
    kAlpha +
    ";1 CPUs\n"
    "09:17:03 (5120): cycle3\n"
    "09:20:10 (5188): method 3;2610\n"
    "Longueur_wu;180\n"
    "Credit_cycle;7.000000;180\n"
    "hostid;4242\n"
    "p_model;" +
    kModel +
    ";4;8\n"
    "edd;PCI\\VEN_8086&DEV_5917;Intel UHD Graphics 620\n"
    "GPU;NVIDIA;0;GeForce MX150;-1;3;1531\n"
    "09:20:11 (5188): cycle3\n"
    "1709630411;active_project;Alpha@Home;" +
    kModel +
    ";4;2610;777\n"
    "projet;https://alpha.example.org/;Alpha@Home\n"
    "1709630411;resources;beta_w7_1;" +
    kBeta +
    ";2 CPUs\n"
    "09:21:11 (5188): cycle4\n"
    "1709630471;upload;" +
    kAlpha +
    ";20480.000000;3600.500000\n"
    "1709630471;download;Alpha@Home;alpha_sim|Alpha Simulation;1048576.000000;;3600.500000\n"
    "1709630471;conso|alpha_w1;" +
    kAlpha +
    ";100000000;104857600;98000000\n"
    "1709630471;check|alpha_w1;" +
    kAlpha +
    ";60.5|55;120.25|118.5\n"
    "1709630471;occupation;" +
    kAlpha +
    ";12.5;1.2e+06;300\n"
    "1709630471;duree|alpha_w1;" +
    kAlpha +
    ";3600.500000;3700.250000;\n"
    "1709630471;run;alpha_w1_0;" +
    kAlpha +
    ";1;1 CPUs;\n"
    "09:22:11 (5188): cycle5\n"
    "1709630531;conso|gamma_w3;" +
    kGamma +
    ";5242880\n"
    "1709630531;duree|gamma_w3;" +
    kGamma +
    ";50;60;\n"
    "1709630531;download;Beta;beta_mt|Beta Multi;5000000;mt;7000.25\n"
    "1709630531;conso|beta_w7;" +
    kBeta +
    ";2097152;3145728\n"
    "1709630531;duree|beta_w7;" +
    kBeta +
    ";7000.250000;3650.000000;\n"
    "1709630531;run;beta_w7_1;" +
    kBeta +
    ";1;\n"
    "1709630591;New_wu;Alpha@Home;alpha_sim|Alpha Simulation;2\n"
    "1709630591;Dl_app;Alpha@Home;alpha_sim|Alpha Simulation;5000000.000000;\n"
    "1709630591;run;alpha_w2_0;" +
    kAlpha +
    ";1;1 CPUs\n"
    "Activetask\talpha_w2_0\n";

TEST(OutSummaryTest, RunWithRestartGivesEveryTaskAndTheHost) {
  // The last run record ends in "1 CPUs" without a semicolon after it, unlike those of the
  // finished tasks. That is what marks alpha_w2_0 as still running and the run as ended; the
  // Activetask line here has just a name and counts for nothing.
  OutSummary s = summarize_out(kRun);

  // Counts cycle lines, not distinct numbers: 1, 2, 3, then 3, 4, 5 after the restart make six,
  // while the highest number is 5.
  EXPECT_EQ(s.cycles, 6);
  EXPECT_EQ(s.last_cycle, 5);
  // One for each "method 3" line with a readable number after it; "method 3;fast" in the damaged
  // texts counts as no start.
  EXPECT_EQ(s.process_starts, 2);
  EXPECT_TRUE(s.run_ended);

  EXPECT_EQ(s.host.host_id, 4242);
  EXPECT_EQ(s.host.p_model, kModel);
  EXPECT_EQ(s.host.client_ncpus, 4);
  EXPECT_EQ(s.host.os_ncpus, 8);
  // The restart surveyed the host again: its devices show once.
  EXPECT_EQ(s.host.display_devices,
            std::vector<std::string>{"PCI\\VEN_8086&DEV_5917 Intel UHD Graphics 620"});
  // A GPU is kept as its whole record, while a display device is joined from two fields with a
  // blank between them.
  EXPECT_EQ(s.host.gpus, std::vector<std::string>{"GPU;NVIDIA;0;GeForce MX150;-1;3;1531"});

  // Stops the test here on a wrong count, because the indexes below would otherwise read past the
  // end of the vector.
  ASSERT_EQ(s.projects.size(), 3u);
  EXPECT_EQ(s.projects[0].name, "Alpha@Home");
  // The address comes from the projet record that follows active_project, matched to the project
  // by name.
  EXPECT_EQ(s.projects[0].url, "https://alpha.example.org/");
  EXPECT_EQ(s.projects[0].host_id, "777");
  EXPECT_EQ(s.projects[0].mhz, 2610);  // as measured after the restart
  EXPECT_EQ(s.projects[1].name, "Beta");
  EXPECT_EQ(s.projects[1].url, "https://beta.example.net/beta/");
  EXPECT_EQ(s.projects[1].host_id, "31");
  // Beta has no active_project record after the restart, so it keeps the first speed, while
  // Alpha's was replaced by the later one.
  EXPECT_EQ(s.projects[1].mhz, 2600);
  EXPECT_EQ(s.projects[2].name, "Gamma");
  EXPECT_EQ(s.projects[2].url, "https://gamma.example.com/");
  EXPECT_EQ(s.projects[2].host_id, "5");

  // Peaks are the largest of a record's samples, not the last: Alpha's conso record holds
  // 100000000, 104857600 and 98000000, and ws is 104857600. Beta's times stay those of its first
  // sight, since the resources record after the restart has no delai before it and changes the
  // CPUs alone.
  std::vector<std::string> tasks;
  for (const TaskSummary& t : s.tasks) tasks.push_back(describe(t));
  // gamma_w3_2 lost its name with its run record, and is no task left running either.
  EXPECT_EQ(tasks,
            (std::vector<std::string>{
                "alpha_w1_0 [Alpha@Home][alpha_sim|Alpha Simulation][][1 CPUs] cpu=3600.5 "
                "elapsed=3700.25 ws=104857600 disk=1200000 in=1048576 out=20480 "
                "received=1709629000 deadline=1710234000 finished",
                "gamma_w3_? [Gamma][gamma|Gamma App][sse2][] cpu=50 elapsed=60 ws=5242880 "
                "disk=-1 in=-1 out=-1 received=0 deadline=0 finished",
                "beta_w7_1 [Beta][beta_mt|Beta Multi][mt][2 CPUs] cpu=7000.25 elapsed=3650 "
                "ws=3145728 disk=-1 in=5000000 out=-1 received=1709629500 deadline=1710320000 "
                "finished",
                "alpha_w2_0 [Alpha@Home][alpha_sim|Alpha Simulation][][1 CPUs] cpu=-1 "
                "elapsed=-1 ws=-1 disk=-1 in=-1 out=-1 received=1709630100 deadline=1710234900 "
                "running",
            }));
}

// Short texts that a crash, a cut or an odd writer leave behind; each gives exactly the summary
// shown.
struct DamagedCase {
  // Names the case in the trace of a failure.
  const char* what;
  // Lines need their line feed to count: of two cycle lines where the second lacks it, one is
  // counted.
  std::string text;
  std::string expected;
};

// A plain pointer, so cases that add task lines must wrap it in std::string first; two character
// pointers cannot be added.
const char* kNothing = "cycles=0 last=0 starts=0 ended=no\nhost=0 [] 0/0\n";
// Same five fields as the identities above, again with an empty plan class after the last
// semicolon.
const std::string kId = "cpu;P;a|A;x86_64-pc-linux-gnu;";

// Closing records gather into one group while their kinds follow in the order upload, download,
// conso, check, occupation, duree, run. A kind that repeats or comes too late starts a new group,
// and so does an unknown line between them. With duree, upload, run, the first group ends as w1_?
// with cpu=5 elapsed=6, and the second takes cpu=5 from the upload's last field but has no elapsed
// time. A group without run record is named after its workunit plus "_?", or just "?" when no
// record named one.
std::vector<DamagedCase> damaged_cases() {
  return {
      {"empty file", "", kNothing},
      {"only line feeds and blanks", "\n\n \n", kNothing},
      {"last line without its line feed", "09:15:03 (5120): cycle1\n09:16:03 (5120): cycle2",
       "cycles=1 last=1 starts=0 ended=no\nhost=0 [] 0/0\n"},
      {"run record cut short leaves its group without name",
       "1;duree|w1;" + kId + ";5;6;\n1;run;w1_0;" + kId + ";1;1 CP",
       std::string(kNothing) +
           "w1_? [P][a|A][][] cpu=5 elapsed=6 ws=-1 disk=-1 in=-1 out=-1 received=0 deadline=0 "
           "finished\n"},
      {"numbers that do not parse",
       "09:15:03 (5120): cycleX\n09:15:03 (5120): cycle-2\n09:15:03 (5120): method 3;fast\n"
       "hostid;12x\np_model;cpu;four;8\n1;delai;P;a|A;;soon;12.5\n1;resources;w1_0;" +
           kId + ";1 CPUs\n1;conso|w1;" + kId + ";n/a;2048;1e;\n1;occupation;" + kId +
           ";;inf;x\n1;duree|w1;" + kId + ";abc;12x;\n1;run;w1_0;" + kId + ";z;\n",
       std::string(kNothing) +
           "w1_0 [P][a|A][][1 CPUs] cpu=-1 elapsed=-1 ws=2048 disk=-1 in=-1 out=-1 received=0 "
           "deadline=0 finished\n"},
      {"download cut short",
       "1;download;P;a|A;4096.000000;\n1;run;w1_0;cpu;P;a|A;x86_64-pc-linux-gnu;cuda;1;\n",
       std::string(kNothing) +
           "w1_0 [P][a|A][cuda][] cpu=-1 elapsed=-1 ws=-1 disk=-1 in=4096 out=-1 received=0 "
           "deadline=0 finished\n"},
      {"download cut short after the upload, nothing after it",
       "1;upload;cpu;P;a|A;x86_64-pc-linux-gnu;cuda;300;5\n1;download;P;a|A;4096;\n",
       std::string(kNothing) +
           "? [P][a|A][cuda][] cpu=5 elapsed=-1 ws=-1 disk=-1 in=4096 out=300 received=0 "
           "deadline=0 finished\n"},
      {"a closing kind repeats",
       "1;conso|w1;" + kId + ";100\n1;conso|w2;" + kId + ";200\n1;run;w2_0;" + kId + ";1;\n",
       std::string(kNothing) +
           "w1_? [P][a|A][][] cpu=-1 elapsed=-1 ws=100 disk=-1 in=-1 out=-1 received=0 "
           "deadline=0 finished\n"
           "w2_0 [P][a|A][][] cpu=-1 elapsed=-1 ws=200 disk=-1 in=-1 out=-1 received=0 "
           "deadline=0 finished\n"},
      {"a closing kind comes back out of order",
       "1;duree|w1;" + kId + ";5;6;\n1;upload;" + kId + ";300;5\n1;run;w2_0;" + kId + ";1;\n",
       std::string(kNothing) +
           "w1_? [P][a|A][][] cpu=5 elapsed=6 ws=-1 disk=-1 in=-1 out=-1 received=0 "
           "deadline=0 finished\n"
           "w2_0 [P][a|A][][] cpu=5 elapsed=-1 ws=-1 disk=-1 in=-1 out=300 received=0 "
           "deadline=0 finished\n"},
      {"an unknown line interrupts a group",
       "1;conso|w1;" + kId + ";100\nLongueur_wu;180\n1;run;w1_0;" + kId + ";1;\n",
       std::string(kNothing) +
           "w1_? [P][a|A][][] cpu=-1 elapsed=-1 ws=100 disk=-1 in=-1 out=-1 received=0 "
           "deadline=0 finished\n"
           "w1_0 [P][a|A][][] cpu=-1 elapsed=-1 ws=-1 disk=-1 in=-1 out=-1 received=0 "
           "deadline=0 finished\n"},
      {"records with too few fields are skipped",
       "1;upload;cpu;P\n1;run;w1_0;cpu;P\n1;resources;w1_0;cpu\nedd;x\nhostid\n"
       "p_model;cpu;4\nprojet;https://p/\n1;active_project;P;cpu;4\n;;;\n12;\nGPU\n",
       kNothing},
      {"a delai pairs with the resources record right after it, a task keeps its first",
       "1;delai;P;a|A;;100;200\n1;resources;w1_0;" + kId + ";1 CPUs\n1;delai;P;a|A;;300;400\n" +
           "1;resources;w1_0;" + kId + ";2 CPUs\n1;resources;w2_0;" + kId + ";1 CPUs\n" +
           "1;resources;w3_0;" + kId + ";1 CPUs\n1;run;w3_0;" + kId + ";1\n1;run;w2_0;" + kId +
           ";1\n1;run;w1_0;" + kId + ";1\n",
       "cycles=0 last=0 starts=0 ended=yes\nhost=0 [] 0/0\n"
       "w1_0 [P][a|A][][2 CPUs] cpu=-1 elapsed=-1 ws=-1 disk=-1 in=-1 out=-1 received=100 "
       "deadline=200 running\n"
       "w2_0 [P][a|A][][1 CPUs] cpu=-1 elapsed=-1 ws=-1 disk=-1 in=-1 out=-1 received=0 "
       "deadline=0 running\n"
       "w3_0 [P][a|A][][1 CPUs] cpu=-1 elapsed=-1 ws=-1 disk=-1 in=-1 out=-1 received=0 "
       "deadline=0 running\n"},
      {"a restart from an older checkpoint repeats lower cycle numbers",
       "09:15:03 (5120): cycle1\n09:16:03 (5120): cycle2\n09:17:03 (5120): cycle3\n"
       "09:20:11 (5188): cycle2\n",
       "cycles=4 last=3 starts=0 ended=no\nhost=0 [] 0/0\n"},
      {"a task running at one end of run that finishes after a restart",
       "1;resources;w1_0;" + kId + ";1 CPUs\n1;run;w1_0;" + kId +
           ";1;1 CPUs\nActivetask\tw1_0\n09:20:10 (5188): method 3;2600\n2;duree|w1;" + kId +
           ";5;6;\n2;run;w1_0;" + kId + ";1;2 CPUs;\n",
       "cycles=0 last=0 starts=1 ended=yes\nhost=0 [] 0/0\n"
       "w1_0 [P][a|A][][2 CPUs] cpu=5 elapsed=6 ws=-1 disk=-1 in=-1 out=-1 received=0 "
       "deadline=0 finished\n"},
      {"Activetask lines alone end the run", "Activetask\t" + kId + ";1 CPUs\n",
       "cycles=0 last=0 starts=0 ended=yes\nhost=0 [] 0/0\n"},
      {"an Activetask line without the task's identity is no record", "Activetask\tw1_0\n",
       kNothing},
      {"a first sight cut short and retried: the delai written again stands",
       "1;delai;P;a|A;;100;200\n1;delai;P;a|A;;300;400\n1;resources;w1_0;" + kId +
           ";1 CPUs\n1;run;w1_0;" + kId + ";1\n",
       "cycles=0 last=0 starts=0 ended=yes\nhost=0 [] 0/0\n"
       "w1_0 [P][a|A][][1 CPUs] cpu=-1 elapsed=-1 ws=-1 disk=-1 in=-1 out=-1 received=300 "
       "deadline=400 running\n"},
      {"each GPU as the collector writes it, of the last host survey only",
       "hostid;1\nGPU;AMD;0;Radeon;1030;36;1340\nhostid;2\nGPU;NVIDIA;0;GeForce;-1;20;1733\n"
       "GPU;NVIDIA;1;GeForce;-1;20;1733\nGPU;NVIDIA;2;GeForce\n",
       "cycles=0 last=0 starts=0 ended=no\nhost=2 [] 0/0\n"
       "gpu [GPU;NVIDIA;0;GeForce;-1;20;1733]\ngpu [GPU;NVIDIA;1;GeForce;-1;20;1733]\n"},
  };
}

// Numbers must parse as a whole and be finite: "12x", "1e" and "inf" are dropped, yet 2048 between
// two bad samples still becomes the peak.
TEST(OutSummaryTest, DamagedTextsGiveExactlyWhatTheyHold) {
  // The loop keeps the returned vector alive until it ends, so the references into it stay valid.
  for (const DamagedCase& c : damaged_cases()) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT lets the remaining cases run after one fails.
    EXPECT_EQ(describe(summarize_out(c.text)), c.expected);
  }
}

// A time zone east of UTC by a fraction of an hour that moves the deadline into the next year
// if the local time were used; written as a rule so that no zone database is needed.
class EastOfUtc {
 public:
  // Saves the old setting before replacing it. The value is copied into a string because setenv
  // may invalidate the pointer that getenv returned.
  EastOfUtc() {
    const char* old = getenv("TZ");
    if (old) old_ = old;
    // The sign in a POSIX zone rule is reversed: -5:30 means five and a half hours ahead of UTC.
    setenv("TZ", "IST-5:30", 1);
    // Makes the C library take up the new zone now; localtime_r need not read TZ again by itself.
    tzset();
  }
  // Runs even when an assertion leaves the test early, so later tests in this process get their
  // own zone back.
  ~EastOfUtc() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all; the destructor then removes the variable instead of setting
  // it.
  std::optional<std::string> old_;
};

TEST(OutSummaryTest, FormatLaysOutEveryBlock) {
  OutSummary s;
  s.cycles = 4;
  s.last_cycle = 3;
  s.process_starts = 2;
  s.run_ended = true;
  s.host.host_id = 4242;
  s.host.p_model = "Ryzen 5";
  s.host.client_ncpus = 6;
  s.host.os_ncpus = 12;
  // Two devices, to show the second one aligned under the first without a label. The GPUs stay
  // empty and print as none.
  s.host.display_devices = {"0x1002 Radeon", "0x8086 UHD 630"};
  s.projects = {{"Alpha@Home", "https://alpha.example.org/", "777", 3600}};
  TaskSummary done;
  done.name = "alpha_w1_0";
  done.project = "Alpha@Home";
  // The table shows just the part after the bar, "Alpha Simulation".
  done.application = "alpha_sim|Alpha Simulation";
  done.resources = "1 CPUs";
  done.cpu_time = 3600.5;
  // Exactly halfway between two tenths, and printed as 3700.2, since such a tie rounds to the even
  // digit.
  done.elapsed_time = 3700.25;
  // 100 times 1048576 bytes, hence 100.0 in the MB column.
  done.peak_working_set = 104857600;
  done.peak_slot_disk_kib = 1.2e6;
  done.input_bytes = 1048576;
  done.output_bytes = 20480;
  done.received = 1735600000;
  // One second before 2025 in UTC, printed as 2024-12-31 23:59. In the zone set below it would
  // already be 05:29 on 1 January.
  done.deadline = 1735689599;
  done.finished = true;
  // Its measures and deadline keep their defaults, which the tables must show as a dash rather
  // than as -1 or 0.
  TaskSummary running;
  running.name = "beta_w7_1";
  running.project = "Beta";
  running.application = "beta_mt|Beta Multi";
  running.plan_class = "mt";
  running.resources = "2 CPUs";
  s.tasks = {done, running};

  // Needs a name: an unnamed object would be destroyed at the end of this statement, restoring the
  // zone before the summary is formatted.
  EastOfUtc zone;
  // Both task tables number their rows alike, so a row of measures is matched to its task by that
  // number.
  EXPECT_EQ(format_summary(s),
            "Collector output\n"
            "  cycles          4, last number 3\n"
            "  process starts  2\n"
            "  end of run      seen\n"
            "\n"
            "Host\n"
            "  host id         4242\n"
            "  processor       Ryzen 5\n"
            "  CPUs            client 6, system 12\n"
            "  display devices 0x1002 Radeon\n"
            "                  0x8086 UHD 630\n"
            "  GPUs            none\n"
            "\n"
            "Projects\n"
            "  name        url                         host id   MHz\n"
            "  Alpha@Home  https://alpha.example.org/      777  3600\n"
            "\n"
            "Tasks: 1 finished, 1 still running at the end\n"
            "  #  task        application       plan class  resources  deadline (UTC)\n"
            "  1  alpha_w1_0  Alpha Simulation  -           1 CPUs     2024-12-31 23:59\n"
            "  2  beta_w7_1   Beta Multi        mt          2 CPUs     -                 running\n"
            "\n"
            "  #   CPU s  elapsed s  peak WS MB  slot disk KiB  input bytes  output bytes\n"
            "  1  3600.5     3700.2       100.0        1200000      1048576         20480\n"
            "  2       -          -           -              -            -             -\n");
}

TEST(OutSummaryTest, FormatOfAnEmptySummaryShowsUnknowns) {
  // Zero means unknown for the host id and the CPU counts, which print a dash, but is a real count
  // for cycles and process starts. Without tasks, the headings of both tables are left out too.
  EXPECT_EQ(format_summary(OutSummary{}),
            "Collector output\n"
            "  cycles          0, last number 0\n"
            "  process starts  0\n"
            "  end of run      not seen\n"
            "\n"
            "Host\n"
            "  host id         -\n"
            "  processor       -\n"
            "  CPUs            client -, system -\n"
            "  display devices none\n"
            "  GPUs            none\n"
            "\n"
            "Projects\n"
            "  none\n"
            "\n"
            "Tasks: 0 finished, 0 still running at the end\n");
}

}  // namespace
}  // namespace collector
