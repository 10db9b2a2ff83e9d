#!/usr/bin/perl
# perf_split.pl: sorts the samples of `perf script -F comm,ip,dso` of a host
# run into the parts of a frame. Wine maps the PE images of the host and the
# plug-in into anonymous memory, which perf lists like JIT code, so those two
# are told apart from llvmpipe's JIT code by their address ranges.
# Usage: perf script -F comm,ip,dso | perf_split.pl EXE_BASE EXE_SIZE DLL_BASE DLL_SIZE
use strict;
use warnings;
no warnings "portable";  # 64-bit addresses from perf

my ($exeBase, $exeSize, $dllBase, $dllSize) = map { hex } @ARGV;
my %count;
my $total = 0;
while (my $line = <STDIN>) {
  my ($comm, $ip, $dso) = $line =~ /^\s*(\S+)\s+([0-9a-f]+)\s+\((.*)\)\s*$/ or next;
  $total++;
  my $part;
  if ($comm =~ /^llvmpipe-/) {
    $part = "Mesa rasteriser threads (llvmpipe-*), all libraries";
  } elsif ($comm ne "corvelle-host.e") {
    $part = "other processes of the run (wine, cat, explorer)";
  } else {
    my $a = hex $ip;
    if ($a >= $dllBase && $a < $dllBase + $dllSize) { $part = "host threads: plug-in logic (vis_corvelle.dll)"; }
    elsif ($a >= $exeBase && $a < $exeBase + $exeSize) { $part = "host threads: host code (audio analysis, RGB conversion)"; }
    elsif ($dso =~ /swrast_dri|libglapi|libGLX|libGL\.so|libLLVM|perf-\d+\.map|JIT/) { $part = "host threads: Mesa (state, vertex work, draw module, JIT vertex code)"; }
    elsif ($dso =~ /opengl32|win32u|winex11|gdi32|user32|ntdll|kernelbase|kernel32|libX11|libxcb/) { $part = "host threads: Wine and X client (GL thunks, GDI, capture path)"; }
    elsif ($dso =~ /kernel\.kallsyms/) { $part = "host threads: kernel (page faults of capture buffers, pipe, waits)"; }
    elsif ($dso =~ /libc\.so|msvcrt|libm\.so|vdso/) { $part = "host threads: C runtime (memset, memcpy, maths)"; }
    else { $part = "host threads: other"; }
  }
  $count{$part}++;
}
exit 1 if $total == 0;
for my $part (sort { $count{$b} <=> $count{$a} } keys %count) {
  printf "| %s | %.1f%% |\n", $part, 100.0 * $count{$part} / $total;
}
