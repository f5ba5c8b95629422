## -*- texinfo -*-
## @deftypefn {} {@var{ex} =} ravlo_examples ()
## The five worked examples of ravlo's help text, exactly as printed by
## @code{ravlo} without arguments: a struct array with fields @code{title}
## (the example's comment line) and @code{code} (its lines, ready for eval).
## @end deftypefn
function ex = ravlo_examples ()
  help_text = evalc ("ravlo");
  lines = strsplit (help_text, "\n");
  first = find (strcmp (lines, "  For testing use:"), 1) + 1;
  last = find (strncmp (lines, " This is version ", 17), 1) - 1;
  if (isempty (first) || isempty (last))
    error ("ravlo_examples: no examples found in the help text");
  endif
  ex = struct ("title", {}, "code", {});
  block = {};
  for k = first:last
    line = lines{k};
    if (strncmp (line, " or", 3))
      ex(end+1) = make_example (block);
      block = {};
    elseif (! isempty (strtrim (line)))
      block{end+1} = line;
    endif
  endfor
  ex(end+1) = make_example (block);
endfunction

function e = make_example (block)
  e.title = strtrim (regexprep (block{1}, "^\\s*%\\s*", ""));
  e.code = strjoin (block, "\n");
endfunction
