# A ctest file for the labels check to read (copied into the build as
# suite/unlabelled/CTestTestfile.cmake): two tests it must name, a plain test
# without labels and the placeholder GoogleTest leaves for a suite that was
# not built, and two it must pass over, a labelled test and a placeholder
# labelled as ravlo_suite labels it. No test here is ever run.
add_test(labelled labelled)
set_tests_properties(labelled PROPERTIES LABELS unit)
add_test(plain plain)
add_test(lost_NOT_BUILT lost_NOT_BUILT)
add_test(kept_NOT_BUILT kept_NOT_BUILT)
set_tests_properties(kept_NOT_BUILT PROPERTIES LABELS "host")
