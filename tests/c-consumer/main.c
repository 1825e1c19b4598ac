// Runs the C consumer's checks and prints each mismatch; exits 1 if there was one.
#include <stdio.h>

#include "c_consumer.h"

static void print_mismatch(const char* what) { printf("FAIL %s\n", what); }

int main(void) {
    const int mismatches = orvex_c_consumer_run(print_mismatch);
    if (mismatches != 0) {
        printf("C consumer: %d mismatches\n", mismatches);
        return 1;
    }
    printf("C consumer: every result as expected\n");
    return 0;
}
