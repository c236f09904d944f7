/* A stand-in for an offline game, read by the memory reader's tests. Built without PIE, so its
 * variables sit at the addresses `nm` prints. Each SIGUSR1 applies the next step of a fixed script;
 * the test sees a step through what the reader publishes. */
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

struct Hero {
    int32_t health;
    float speed;
    char name[16];
};

volatile int32_t score = 3;
volatile uint32_t coins = 4000000000u;
volatile double timer = 1.5;
volatile uint8_t level = 7;
volatile uint8_t alive = 2;
char title[40] = "Fake Game";
struct Hero hero_storage = {100, 2.5f, "Ann"};
struct Hero* volatile hero = &hero_storage;

static volatile sig_atomic_t requested = 0;

static void on_step(int sig) {
    (void)sig;
    requested++;
}

static void apply(int step) {
    switch (step) {
        case 1: /* everything moves on */
            score = 5;
            coins = 4000000001u;
            hero_storage.health = 90;
            break;
        case 2: /* the score drops; the hero pointer is not set for a while */
            score = 4;
            hero = 0;
            break;
        case 3: /* the hero comes back with another health */
            score = 6;
            hero_storage.health = 80;
            hero = &hero_storage;
            break;
        default: score = score + 1;
    }
}

int main(void) {
    sigset_t blocked, waiting;
    struct sigaction action = {0};
    action.sa_handler = on_step;
    sigaction(SIGUSR1, &action, 0);
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    /* From here on a step signal is never lost (and never ends the program). */
    if (write(1, "ready\n", 6) != 6) return 1;
    int done = 0;
    for (;;) {
        while (done < requested) apply(++done);
        sigsuspend(&waiting); /* no signal is lost between the check and the wait */
    }
}
