/*
 * Runs survey_host against a scripted client and compares the text written to out, the diagnostics
 * and the number of gpu_detect runs. The hostid and p_model records come first, from fixed values
 * in a standalone run or from the initialisation data and the system under a client. The GPU part
 * then depends on the host info the client sends: with major version 6 the records are built from
 * its fields, with 7 and 8 gpu_detect runs and the file at coproc_path is copied. A test that
 * surveys the fixture's collector first calls serve or serve_nothing; those that loop over GPU
 * cases build a Collector for each.
 */
#include "run/host_survey.h"

#include <cstring>
#include <limits>

#include "support/run_fixture.h"
#include "support/status_printer.h"

namespace collector {
namespace {

class HostSurveyTest : public RunTest {
 protected:
  // Under a client, with host facts from the initialisation data.
  void under_client(int hostid, const char* model) {
    c_->settings.standalone = false;
    c_->init_data.hostid = hostid;
    strcpy(c_->init_data.host_info.p_model, model);
    // The two counts differ, so a record shows which source fills which field: p_model ends in
    // 8;6, the initialisation data first, the system second.
    c_->init_data.host_info.p_ncpus = 8;
    platform_.cpu_count = 6;
  }
  // The major version alone picks how GPUs are recorded, so the same host info can be sent down
  // either path.
  static ScenarioStep client_with(int major, HostInfoFields host) {
    ScenarioStep step;
    step.version = version_xml(major, 0, 0);
    step.host_info = host_info_xml(host);
    return step;
  }
};

TEST_F(HostSurveyTest, StandaloneUsesFixedFacts) {
  serve({ScenarioStep{}});
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(), "hostid;1\np_model;cpu;5;4\n");
  EXPECT_EQ(c_->host.os_cpu_count, 4);
  EXPECT_EQ(c_->host.p_ncpus, 5);
  EXPECT_EQ(platform_.gpu_detect_runs, 0);
}

TEST_F(HostSurveyTest, UnderAClientFactsComeFromTheInitialisationDataAndTheSystem) {
  serve({ScenarioStep{}});
  // The model keeps its ";" and only the tab becomes a blank, whereas in a device name the ";" is
  // replaced too: "Fabric; Function 0" comes out with two blanks.
  under_client(4242, "AMD Ryzen 7; 8 cores\t(x)");
  platform_.devices = {{"PCI\\VEN_10DE&DEV_1C82&SUBSYS_11BF1043&REV_A1", "GP107 [GeForce]"},
                       {"", "skipped, but the enumeration goes on"},
                       {"PCI\\VEN_1234&DEV_1111&SUBSYS_11001AF4&REV_02", "QEMU VGA"},
                       {"PCI\\VEN_1022&DEV_1440&SUBSYS_00000000&REV_00", "Fabric; Function 0"}};
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(),
            "hostid;4242\n"
            "p_model;AMD Ryzen 7; 8 cores (x);8;6\n"
            "edd;PCI\\VEN_10DE&DEV_1C82&SUBSYS_11BF1043&REV_A1;GP107 [GeForce]\n"
            "edd;PCI\\VEN_1234&DEV_1111&SUBSYS_11001AF4&REV_02;QEMU VGA\n"
            "edd;PCI\\VEN_1022&DEV_1440&SUBSYS_00000000&REV_00;Fabric  Function 0\n");
  EXPECT_EQ(c_->host.os_cpu_count, 6);
}

// A host id of 0 or an empty model ends the survey with false before the client is asked anything,
// hence no requests at all.
TEST_F(HostSurveyTest, IncompleteFactsWriteNothing) {
  serve({ScenarioStep{}});
  const struct {
    int hostid;
    const char* model;
  } cases[] = {{0, "Model"}, {12, ""}};
  for (const auto& test : cases) {
    under_client(test.hostid, test.model);
    EXPECT_FALSE(survey_host(*c_));
  }
  EXPECT_EQ(out(), "");
  EXPECT_TRUE(client_->requests().empty());
}

TEST_F(HostSurveyTest, VersionSixWritesOneRecordPerVendorWithExactlyOneGpu) {
  HostInfoFields host;
  // The clock is divided by 1000 for the record, 1455000 giving 1455, and follows the 5. The
  // missing ATI GPU counts as 0, which is reported but does not fail the survey.
  host.nvidia = NvidiaGpu{1, "GeForce GTX 1050", 1455000, 5};
  serve({client_with(6, host)});
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(), "hostid;1\np_model;cpu;5;4\nGPU;NVIDIA;0;GeForce GTX 1050;-1;5;1455\n");
  EXPECT_EQ(platform_.diagnostics_text(), "PFX: Nombre de GPU ATI/AMD non conforme: 0\n");
  EXPECT_EQ(platform_.gpu_detect_runs, 0);
}

// A ";" in a GPU name would add a field to the record: it becomes a blank, as in the lines of
// gpu_detect, and so does a tab.
TEST_F(HostSurveyTest, VersionSixNamesKeepTheRecordItsFields) {
  HostInfoFields host;
  // The ";" and the blank after it leave two blanks in "Radeon  HD 5870". ATI is written before
  // NVIDIA, and its clock of 850 is not divided.
  host.ati = AtiGpu{1, "Radeon; HD\t5870", 8, 20, 850};
  host.nvidia = NvidiaGpu{1, "GeForce;GTX", 1455000, 5};
  serve({client_with(6, host)});
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(),
            "hostid;1\np_model;cpu;5;4\n"
            "GPU;ATI/AMD;0;Radeon  HD 5870;8;20;850\n"
            "GPU;NVIDIA;0;GeForce GTX;-1;5;1455\n");
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

// libboinc keeps the SIMD count and the engine clock of an ATI GPU unsigned: what does not fit
// the record's int is written as the largest int, never as a negative number.
TEST_F(HostSurveyTest, VersionSixAtiValuesAreWrittenAsTheClientSentThem) {
  // The expected records hold the numbers exactly as sent, sign included: -1 stays -1 and the
  // smallest int stays -2147483648.
  const struct {
    int simd_count;    // as the client sends it
    int engine_clock;  // as the client sends it
    const char* record;
  } cases[] = {
      {20, 850, "GPU;ATI/AMD;0;Radeon;8;20;850\n"},
      {2147483647, 0, "GPU;ATI/AMD;0;Radeon;8;2147483647;0\n"},
      // libboinc holds them as 4294967295 and 2147483648.
      {-1, std::numeric_limits<int>::min(), "GPU;ATI/AMD;0;Radeon;8;-1;-2147483648\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.record);
    // A fresh folder, platform and collector for each case keep records and diagnostics from
    // adding up, since both are compared whole.
    TempDir inner;
    FakePlatform platform;
    SystemDisk disk;
    Collector c(platform, disk);
    c.settings.standalone = true;
    ASSERT_EQ(c.out.open(disk, "out", true), Status());
    HostInfoFields host;
    host.ati = AtiGpu{1, "Radeon", 8, k.simd_count, k.engine_clock};
    ScriptedClient client({client_with(6, host)});
    ASSERT_EQ(client.start(), 0);
    c.gateway.set_port(client.port());
    ASSERT_TRUE(survey_host(c));
    // Records may still wait in memory, so they are flushed before the file is read.
    EXPECT_EQ(c.out.flush(), Status());
    EXPECT_EQ(read_file("out"), std::string("hostid;1\np_model;cpu;5;4\n") + k.record);
    EXPECT_EQ(platform.diagnostics_text(), "PFX: Nombre de GPU NVIDIA non conforme: 0\n");
  }
}

TEST_F(HostSurveyTest, VersionSixWithTwoNvidiaAndOneAti) {
  HostInfoFields host;
  // A count of 2 gives no NVIDIA record, only a diagnostic with the number, and does not hold back
  // the ATI record.
  host.nvidia = NvidiaGpu{2, "GeForce", 1000000, 10};
  host.ati = AtiGpu{1, "Radeon HD 5870", 8, 20, 850};
  serve({client_with(6, host)});
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(), "hostid;1\np_model;cpu;5;4\nGPU;ATI/AMD;0;Radeon HD 5870;8;20;850\n");
  EXPECT_EQ(platform_.diagnostics_text(), "PFX: Nombre de GPU NVIDIA non conforme: 2\n");
}

TEST_F(HostSurveyTest, VersionSevenAndEightCopyTheDescriptionOfGpuDetect) {
  for (int major : {7, 8}) {
    SCOPED_TRACE(major);
    TempDir inner;
    FakePlatform platform;
    SystemDisk disk;
    Collector c(platform, disk);
    c.settings.standalone = true;
    c.settings.coproc_path = "coproc.txt";
    ASSERT_EQ(c.out.open(disk, "out", true), Status());
    HostInfoFields host;
    host.nvidia = NvidiaGpu{1, "GeForce", 1000000, 10};
    ScriptedClient client({client_with(major, host)});
    ASSERT_EQ(client.start(), 0);
    c.gateway.set_port(client.port());
    // The last line lacks its line feed: it gets one, so the next record starts on its own line.
    platform.on_gpu_detect = [] {
      // The file appears only when gpu_detect runs, so the copy has to come after it. Both lines
      // are copied although the host info counts one GPU: here the description decides, not the
      // count.
      write_file("coproc.txt", "GPU;NVIDIA;0;GeForce;-1;10;1000\nGPU;NVIDIA;1;GeForce;-1;10;1000");
    };
    ASSERT_TRUE(survey_host(c));
    c.out.printf("next\n");
    EXPECT_EQ(c.out.flush(), Status());
    EXPECT_EQ(read_file("out"),
              "hostid;1\np_model;cpu;5;4\nGPU;NVIDIA;0;GeForce;-1;10;1000\n"
              "GPU;NVIDIA;1;GeForce;-1;10;1000\nnext\n");
    EXPECT_EQ(platform.gpu_detect_runs, 1);
  }
}

TEST_F(HostSurveyTest, NoGpuMeansNoDescriptionAndNoGpuDetect) {
  // Without a GPU version 7 stays silent, unlike version 6, which reports a count of 0.
  serve({client_with(7, HostInfoFields{})});
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(), "hostid;1\np_model;cpu;5;4\n");
  EXPECT_EQ(platform_.gpu_detect_runs, 0);
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

TEST_F(HostSurveyTest, MissingCoprocFileWritesNoGpuLine) {
  HostInfoFields host;
  // A GPU is present, so gpu_detect runs, but nothing here makes it leave a description. The
  // survey still succeeds with the host records alone.
  host.ati = AtiGpu{1, "Radeon", 8, 20, 850};
  serve({client_with(7, host)});
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(), "hostid;1\np_model;cpu;5;4\n");
  EXPECT_EQ(platform_.gpu_detect_runs, 1);
}

TEST_F(HostSurveyTest, HostInfoFailureSkipsTheGpuPart) {
  serve_nothing();
  // The clock is set to a known value because the gateway must keep it as the time of the failed
  // connection.
  platform_.clock = 1700000000;
  ASSERT_TRUE(survey_host(*c_));
  EXPECT_EQ(out(), "hostid;1\np_model;cpu;5;4\n");
  // The first message ends without a line feed, so the second follows on the same line. Losing the
  // GPU part is no failure: the survey returns true.
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: can't connect to localhostPFX: Erreur reception host_info\n");
  EXPECT_EQ(c_->gateway.last_failure_time(), 1700000000);
}

}  // namespace
}  // namespace collector
