/* jni.h includes <stdio.h> but uses nothing of it. The freestanding Android build has no C
   library headers, so this empty stand-in takes its place there and nowhere else. */
