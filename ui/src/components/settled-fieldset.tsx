import { useLayoutEffect, useRef, type ComponentProps } from "react";

// WebKitGTK lays a new fieldset out 13px too tall, counting its legend's height twice, and
// puts it right at its next layout: the first focus in a pane caused one, so the form below
// jumped up under the pointer. Laid out twice before it is first painted, it stays put.
export function Fieldset(props: ComponentProps<"fieldset">) {
  const ref = useRef<HTMLFieldSetElement>(null);
  useLayoutEffect(() => {
    const fieldset = ref.current;
    if (!fieldset || fieldset.hasAttribute("style")) return;
    fieldset.style.paddingTop = "0px";
    void fieldset.offsetHeight;
    fieldset.removeAttribute("style");
  }, []);
  return <fieldset ref={ref} {...props} />;
}
