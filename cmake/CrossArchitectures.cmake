# The Linux architectures the programs are cross-built for, by Debian's names: each one's GNU
# triple (its cross compiler's and sysroot's prefix), its processor as CMake names it, the
# qemu-user that runs its programs, and the processor, as that qemu names it, that lacks the
# vectors the architecture's scans ask the system for ("-" where they ask for none).
set(cross_architectures arm64 armel armhf i386 mips64el mipsel ppc64el riscv64 s390x)
set(cross_arm64 aarch64-linux-gnu aarch64 aarch64 -)
set(cross_armel arm-linux-gnueabi armv5tel arm -)
set(cross_armhf arm-linux-gnueabihf armv7l arm cortex-r5f)
set(cross_i386 i686-linux-gnu i686 i386 pentium2)
set(cross_mips64el mips64el-linux-gnuabi64 mips64el mips64el -)
set(cross_mipsel mipsel-linux-gnu mipsel mipsel -)
set(cross_ppc64el powerpc64le-linux-gnu ppc64le ppc64le -)
set(cross_riscv64 riscv64-linux-gnu riscv64 riscv64 -)
set(cross_s390x s390x-linux-gnu s390x s390x max,vx=off)

# Sets triple, processor, qemu and without_vectors in the caller for Debian's architecture name.
macro(cross_architecture architecture triple processor qemu without_vectors)
  if(NOT "${architecture}" IN_LIST cross_architectures)
    message(FATAL_ERROR "CROSS_ARCHITECTURE is \"${architecture}\": give one of "
                        "${cross_architectures}")
  endif()
  list(GET cross_${architecture} 0 ${triple})
  list(GET cross_${architecture} 1 ${processor})
  list(GET cross_${architecture} 2 ${qemu})
  list(GET cross_${architecture} 3 ${without_vectors})
endmacro()
