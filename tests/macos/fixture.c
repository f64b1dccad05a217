/* A bundle as small as an external, for the tests of scripts/check-macos.py:
   what it imports and exports changes with the macros it is built with. */
void *class_new(void *name, void *make, void *free, unsigned long size, int flags, int arg, ...);
void *class_new64(void *name, void *make, void *free, unsigned long size, int flags, int arg, ...);
void *malloc(unsigned long size);
#ifdef NOT_PD
void not_in_pd(void);
#endif

__attribute__((visibility("default"))) void fixture_setup(void) {
#ifdef NEW64
    class_new64(0, 0, 0, 0, 0, 0);
#else
    class_new(0, 0, 0, 0, 0, 0);
#endif
    malloc(1);
#ifdef NOT_PD
    not_in_pd();
#endif
}

#ifdef EXTRA
__attribute__((visibility("default"))) void fixture_extra(void) {}
#endif
