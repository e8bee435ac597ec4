/*
 * Holds the fixed tables from which made-up hosts are put together, and hands them out as
 * read-only views. The tables refer to one another by value: an application names its project by
 * position in kProjects, and a GPU application matches a display device through the same
 * GpuVendor. Everything is constexpr with static storage, so a span stays valid for the whole
 * program, needs no set-up call and owns nothing. Spans take their length from the array, so a new
 * row needs no count changed.
 */
#include "synthetic_hosts.h"

namespace collector::bench {

namespace {

// A double on purpose: 2100 * kMB is 2202009600, which a 32-bit int cannot hold. It scales the
// byte columns only; the slot disk column between them is in KiB and stays a plain number, as in
// 9800 for mcm1.
constexpr double kMB = 1024.0 * 1024.0;

// The order is part of the data, since the first number of each application row is an index here:
// 6 means PrimeGrid. A row put in the middle would silently move later applications to another
// project, so add new ones at the end. Row 0 must stay the one kObservingProject names.
constexpr ProjectModel kProjects[] = {
    {"Observatoire", "https://observatoire.example.org/obs/"},
    {"World Community Grid", "https://www.worldcommunitygrid.org/"},
    {"Einstein@Home", "https://einsteinathome.org/"},
    {"Rosetta@home", "https://boinc.bakerlab.org/rosetta/"},
    {"LHC@home", "https://lhcathome.cern.ch/lhcathome/"},
    {"climateprediction.net", "https://www.cpdn.org/"},
    {"PrimeGrid", "https://www.primegrid.com/"},
};

// Lengths and sizes in the range these kinds of work show: sieves of minutes, docking runs of
// hours, climate models of days (whose samples thin out to one per several cycles).
constexpr ApplicationModel kApplications[] = {
    {0, "collector", "Collector", "", "0.01 CPUs", nullptr, GpuVendor::kNone, 1 << 30, 1 << 30,
     6 * kMB, 40, 4096, 0, 8870704, 14, "obs_%06d_%04d"},
    {1, "mcm1", "Mapping Cancer Markers", "", "1 CPUs", nullptr, GpuVendor::kNone, 70, 150,
     350 * kMB, 9800, 2.5 * kMB, 52000, 12 * kMB, 7, "MCM1_%07d_%04d"},
    {1, "opn1", "OpenPandemics - COVID 19", "", "1 CPUs", nullptr, GpuVendor::kNone, 60, 240,
     120 * kMB, 7400, 1.1 * kMB, 18000, 9.5 * kMB, 7, "OPN1_%07d_%05d"},
    {1, "arp1", "Africa Rainfall Project", "", "1 CPUs", nullptr, GpuVendor::kNone, 720, 1500,
     900 * kMB, 210000, 48 * kMB, 95 * kMB, 6 * kMB, 7, "ARP1_%07d_%03d"},
    {2, "hsgamma_FGRP5", "Gamma-ray pulsar binary search #5", "", "1 CPUs", nullptr,
     GpuVendor::kNone, 400, 900, 180 * kMB, 26000, 19 * kMB, 210000, 4.2 * kMB, 14,
     "LATeah%04dF_%d.0_0_0.0"},
    {2, "einstein_O3AS", "All-Sky Gravitational Wave search on O3", "GW-opencl-nvidia-2",
     "1 CPUs + 1 NVIDIA GPU", "0.5 CPUs + 1 NVIDIA GPU", GpuVendor::kNvidia, 15, 40, 2100 * kMB,
     420000, 310 * kMB, 1.6 * kMB, 7.8 * kMB, 7, "h1_%04d.%02d_O3aC01Cl1In0__O3ASBu_1000.00Hz"},
    {2, "hsgamma_FGRPB1G", "Gamma-ray pulsar binary search #1 on GPUs", "FGRPopencl1K-ati",
     "1 CPUs + 1 AMD/ATI GPU", "0.9 CPUs + 1 AMD/ATI GPU", GpuVendor::kAmd, 20, 45, 450 * kMB,
     31000, 22 * kMB, 240000, 5.6 * kMB, 14, "LATeah%04dL%02d_1108.0_0_0.0"},
    {2, "hsgamma_FGRPB1G", "Gamma-ray pulsar binary search #1 on GPUs", "FGRPopencl-intel_gpu",
     "1 CPUs + 1 Intel GPU", nullptr, GpuVendor::kIntel, 90, 200, 300 * kMB, 30000, 22 * kMB,
     240000, 5.1 * kMB, 14, "LATeah%04dI%02d_1108.0_0_0.0"},
    {3, "rosetta", "Rosetta", "", "1 CPUs", nullptr, GpuVendor::kNone, 470, 490, 520 * kMB, 640000,
     11 * kMB, 1.3 * kMB, 480 * kMB, 3, "de_novo_%06d_%04d_fold"},
    {3, "rosetta_beta", "Rosetta Beta", "", "1 CPUs", nullptr, GpuVendor::kNone, 100, 240,
     700 * kMB, 660000, 14 * kMB, 2.1 * kMB, 510 * kMB, 3, "beta_%06d_%04d_dock"},
    {4, "sixtrack", "SixTrack", "", "1 CPUs", nullptr, GpuVendor::kNone, 3, 60, 60 * kMB, 5200,
     0.4 * kMB, 120000, 14 * kMB, 7, "w-c%d_job.B1inj_c%d.2158__s__62.31_60.32__4_6__5__7.5_1"},
    {4, "ATLAS", "ATLAS Simulation", "vbox64_mt_mcore_atlas", "4 CPUs", "2 CPUs", GpuVendor::kNone,
     300, 800, 2600 * kMB, 2900000, 390 * kMB, 140 * kMB, 180 * kMB, 7, "N4tNDm%07dxl%04d"},
    {5, "oifs_43r3_ps", "OpenIFS 43r3 Perturbed Surface", "", "1 CPUs", nullptr, GpuVendor::kNone,
     3000, 9000, 1800 * kMB, 1600000, 130 * kMB, 800 * kMB, 95 * kMB, 30,
     "oifs_43r3_ps_%04d_2021050100_123_%d"},
    {6, "llrSGS", "Sophie Germain Prime Search (LLR)", "", "1 CPUs", nullptr, GpuVendor::kNone, 5,
     15, 28 * kMB, 1800, 420, 260, 9 * kMB, 4, "llrSGS_%09d_%d"},
    {6, "llrSR5", "Sierpinski / Riesel Base 5 Problem (LLR)", "mt", "8 CPUs", "4 CPUs",
     GpuVendor::kNone, 90, 300, 160 * kMB, 4100, 430, 270, 9 * kMB, 9, "llrSR5_%09d_%d"},
};

// CPU counts run from 4 to 128. Two rows have only 4, fewer than the "8 CPUs" llrSR5 starts with,
// and nothing in the tables rules out such a pairing.
constexpr ProcessorModel kProcessors[] = {
    {"GenuineIntel Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz [Family 6 Model 158 Stepping 10]", 12,
     3192},
    {"AuthenticAMD AMD Ryzen 9 5950X 16-Core Processor [Family 25 Model 33 Stepping 0]", 32, 3400},
    {"GenuineIntel Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz [Family 6 Model 79 Stepping 1]", 56,
     2400},
    {"AuthenticAMD AMD EPYC 7763 64-Core Processor [Family 25 Model 1 Stepping 1]", 128, 2450},
    {"GenuineIntel 13th Gen Intel(R) Core(TM) i5-13600K [Family 6 Model 183 Stepping 1]", 20, 3500},
    {"GenuineIntel Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz [Family 6 Model 60 Stepping 3]", 4,
     3292},
    {"GenuineIntel Intel(R) Celeron(R) J4125 CPU @ 2.00GHz [Family 6 Model 122 Stepping 8]", 4,
     1996},
    {"GenuineIntel Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz [Family 6 Model 60 Stepping 3]", 8,
     3392},
    {"AuthenticAMD AMD Ryzen 7 7840U w/ Radeon 780M Graphics [Family 25 Model 116 Stepping 1]", 16,
     3300},
};

// Each vendor a GPU application asks for has at least one device here; dropping the only Intel
// row, for instance, would leave hsgamma_FGRPB1G's Intel version without a host to run on. The
// doubled backslash is one character in the string.
constexpr DisplayModel kDisplayDevices[] = {
    {"PCI\\VEN_1A03&DEV_2000&SUBSYS_20001A03&REV_41", "ASPEED Graphics Family", nullptr, nullptr, 0,
     0, 0, GpuVendor::kNone},
    {"PCI\\VEN_10DE&DEV_2484&SUBSYS_404C1458&REV_A1", "GA104 [GeForce RTX 3070]", "NVIDIA",
     "NVIDIA GeForce RTX 3070", -1, 46, 1725, GpuVendor::kNvidia},
    {"PCI\\VEN_10DE&DEV_1B81&SUBSYS_61733842&REV_A1", "GP104 [GeForce GTX 1070]", "NVIDIA",
     "NVIDIA GeForce GTX 1070", -1, 15, 1683, GpuVendor::kNvidia},
    {"PCI\\VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1", "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]",
     "ATI/AMD", "AMD Radeon RX 6800 XT (gfx1030)", -1, 36, 2575, GpuVendor::kAmd},
    {"PCI\\VEN_8086&DEV_3E92&SUBSYS_86941043&REV_00", "CoffeeLake-S GT2 [UHD Graphics 630]",
     "Intel", "Intel(R) UHD Graphics 630", -1, 24, 1200, GpuVendor::kIntel},
};

// The repeats act as weights: an index drawn evenly gives Linux three times in four. Removing the
// duplicates would change that share to one half.
constexpr const char* kPlatforms[] = {"x86_64-pc-linux-gnu", "x86_64-pc-linux-gnu",
                                      "x86_64-pc-linux-gnu", "windows_x86_64"};

}  // namespace

std::span<const ProjectModel> projects() { return kProjects; }
// The collector's own row has 1 << 30 as both shortest and longest length. At 60 seconds a cycle
// that is some two thousand years, so it outlasts a run; the same length in seconds no longer fits
// a 32-bit int. Every workunit format takes exactly two int arguments, which a new row must keep.
std::span<const ApplicationModel> applications() { return kApplications; }
std::span<const ProcessorModel> processors() { return kProcessors; }
// The first device has null gpu_vendor and gpu_name, so test for null before using them as text.
std::span<const DisplayModel> display_devices() { return kDisplayDevices; }
std::span<const char* const> platforms() { return kPlatforms; }

}  // namespace collector::bench
